// The real factory over files the tests write into a temporary folder, and
// dropped data, on a fixed clock and time zone.
#include "Composer/widgets/DefaultAttachmentsFactory.h"

#include <QImage>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>

#include "ComposerTestSupport.h"
#include "Core/Messages/AttachmentUploadingError.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "Images/RawImage.h"
#include "tests/support/TemporaryFolder.h"

namespace lumora::composer {
namespace {

using concurrencykit::ManualExecutor;
using concurrencykit::Task;
using core::AttachmentUploadingError;
using namespace testsupport;

// 5 March 2025, 14:07:09 UTC.
const auto kNow = std::chrono::system_clock::from_time_t(1741183629);

// run() fills one of the two: the attachment when the factory returns, the error when it throws.
// Tests read the pair through failure(), so a refusal can be compared as plain text.
struct Outcome {
    std::optional<core::Attachment> attachment;
    std::exception_ptr error;
};

// The factory takes its clock as a function, so the timestamps and dated titles in these tests
// come from kNow. Coroutines are spawned on `main`, a ManualExecutor that advances when run() or
// TearDown pumps it.
struct AttachmentsFactoryTest : ::testing::Test {
    // Shared by the tests of one process and released in TearDownTestSuite, so a file written for
    // one test is still there for the next.
    static inline std::unique_ptr<lumora::testsupport::TemporaryFolder> folder;
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>("main");
    DefaultAttachmentsFactory factory{[] { return kNow; }};

    // The zone has to be in place before any title is formatted, because the dated titles are
    // expected in UTC. The tzset call makes the C library take up the changed variable.
    static void SetUpTestSuite() {
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
        folder = std::make_unique<lumora::testsupport::TemporaryFolder>("lumora-composer");
    }
    // The folder's file `name`, written when a test first asks for it: each
    // test runs in a process of its own, and writing them all (a 12-megapixel
    // PNG, two of 50 MB) cost every test seconds. A name not listed here is
    // a file that does not exist.
    static std::filesystem::path path(const std::string& name) {
        const auto where = *folder / name;
        std::error_code error;
        // symlink_status looks at the directory entry without opening the file, so this also works
        // once "pipe" exists. With the error_code overload an absent file gives not_found instead
        // of an exception, and a second request for the same name returns here without rewriting.
        if (std::filesystem::symlink_status(where, error).type() != std::filesystem::file_type::not_found) return where;
        // A FIFO has no contents to write, so it is made here and skips the table below. Opening
        // one for reading normally waits for a writer, and no test provides one, so a factory that
        // opened it would hang.
        if (name == "pipe") {
            ::mkfifo(where.c_str(), 0600);
            return where;
        }
        // The values are functions, so building the table encodes nothing and the one entry asked
        // for does its work below. The two padded sizes sit on either side of 50 × 1024 × 1024 =
        // 52,428,800 bytes.
        const std::map<std::string, std::function<std::vector<std::uint8_t>()>> contents = {
            {"big.png", [] { return encoded(gradient(4000, 3000), "PNG"); }},
            {"exact.png", [] { return paddedPNG(52'428'800); }},
            {"over.png", [] { return paddedPNG(52'428'801); }},
            {"doc.pdf",
             [] {
                 return std::vector<std::uint8_t>{'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n', '%', 0xE2, 0xE3,
                                                  0xCF, 0xD3, '\n', '1', ' ', '0', ' ', 'o', 'b', 'j', '\n'};
             }},
            {"notes.txt",
             [] {
                 const std::string note = "Shopping list: milk, bread.\n";
                 return std::vector<std::uint8_t>{note.begin(), note.end()};
             }},
            {"huge.png", [] { return claimingPNG(30000, 30000); }},
            {"picture", [] { return encoded(gradient(300, 200), "PNG"); }},
            {"broken.png", [] { return std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3}; }},
        };
        // An unlisted name such as "missing.png" falls through with nothing written, and its path
        // is returned all the same. That is how the missing-file case gets its filesystem error.
        if (const auto found = contents.find(name); found != contents.end()) write(where, found->second());
        return where;
    }
    static void TearDownTestSuite() { folder.reset(); }

    void SetUp() override { concurrencykit::setMainExecutor(main); }
    // Work still queued on `main` runs while it is the installed main executor; uninstalling it
    // first would leave that work without one.
    void TearDown() override {
        main->runUntilIdle();
        concurrencykit::setMainExecutor(nullptr);
    }

    template <class Make>
    Outcome run(Make make, bool cancelled = false) {
        // The task below holds `outcome` and `make` by reference, and both live in this call. The
        // wait for isDone() therefore has to come before the return.
        Outcome outcome;
        auto handle = concurrencykit::spawn(main, [&]() -> Task<void> {
            // Catching inside the task turns every exception, a cancellation included, into data.
            // run() then returns normally and the caller decides what the failure means.
            try {
                outcome.attachment = co_await make();
            } catch (...) {
                outcome.error = std::current_exception();
            }
        });
        // Cancellation is requested right after the spawn, before this function pumps `main` for
        // the first time.
        if (cancelled) handle.cancel();
        EXPECT_TRUE(runUntil(*main, [&] { return handle.isDone(); }));
        return outcome;
    }
    // path() is called inside the task, so the file is created on first use and an exception from
    // creating it would land in the outcome too.
    Outcome file(const char* name) { return run([&] { return factory.makeAttachment(path(name)); }); }
    Outcome drop(DropItem item) { return run([&] { return factory.makeAttachment(item); }); }

    // Throws when there is no attachment or its payload is not a CompressedImage, which is why
    // tests assert that failure() is "none" first. The reference points into `outcome`, which must
    // outlive it.
    static const images::CompressedImage& image(const Outcome& outcome) {
        return std::get<images::CompressedImage>(outcome.attachment.value().payload);
    }
};

// The thrown upload error's case, or a word for anything else.
std::string failure(const Outcome& outcome) {
    if (!outcome.error) return "none";
    try {
        // Rethrowing lets the handlers sort the error by type. They are tried in order, so
        // std::exception has to stay last: filesystem_error derives from it and would otherwise be
        // reported as "other".
        std::rethrow_exception(outcome.error);
    } catch (const AttachmentUploadingError& error) {
        if (const auto* c = std::get_if<AttachmentUploadingError::Oversize>(&error.value())) {
            // Actual size first, then the limit: one byte too many reads "oversize 52428801
            // 52428800".
            return "oversize " + std::to_string(c->actualBytes) + " " + std::to_string(c->limitBytes);
        }
        if (const auto* c = std::get_if<AttachmentUploadingError::Unsupported>(&error.value())) {
            // The content type is optional; "-" stands for an error that carries none, as with a
            // dropped item of an unsupported kind.
            return "unsupported " + c->contentType.value_or("-");
        }
        // The remaining cases are told apart by their what() text, such as the "invalidImage" the
        // tests expect.
        return error.what();
    } catch (const concurrencykit::CancellationError&) {
        return "cancelled";
    } catch (const std::filesystem::filesystem_error& error) {
        return "filesystem " + error.code().message();
    } catch (const std::exception& error) {
        return std::string("other ") + error.what();
    }
}

TEST_F(AttachmentsFactoryTest, FilesBecomeJPEGsTitledWithTheirNames) {
    const auto big = file("big.png");
    ASSERT_EQ(failure(big), "none");
    EXPECT_EQ(big.attachment->title, "big.png");
    EXPECT_EQ(image(big).mimeType, "image/jpeg");
    // Both sides shrink by the same factor: 4000 × 0.32 = 1280 and 3000 × 0.32 = 960.
    EXPECT_EQ(image(big).pixelSize, (images::ImageSize{1280, 960}));
    // Decoding the bytes checks that the reported pixelSize is the size of the JPEG itself.
    EXPECT_EQ(QImage::fromData(image(big).data.data(), int(image(big).data.size())).size(), QSize(1280, 960));
    EXPECT_EQ(big.attachment->timestamp, kNow);
    // 36 characters is the length of a UUID in its usual text form, hyphens included.
    EXPECT_EQ(big.attachment->id.size(), 36U);

    // Raw image bytes without an extension are found by their content.
    const auto picture = file("picture");
    ASSERT_EQ(failure(picture), "none");
    EXPECT_EQ(picture.attachment->title, "picture");
    // Smaller pictures keep their size; they are not enlarged towards 1280.
    EXPECT_EQ(image(picture).pixelSize, (images::ImageSize{300, 200}));
}

TEST_F(AttachmentsFactoryTest, RefusedFilesEndWithTheirError) {
    struct Case {
        const char* name;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {"exact.png", "none"},  // exactly the limit is accepted
        {"over.png", "oversize 52428801 52428800"},
        {"doc.pdf", "unsupported application/pdf"},
        {"notes.txt", "unsupported text/plain"},
        {"pipe", "unsupported inode/fifo"},  // never opened
        {"huge.png", "invalidImage"},        // refused from its header
        {"broken.png", "invalidImage"},
        {"missing.png", "filesystem No such file or directory"},
    };
    // The name is added to the message because all cases share this one line.
    for (const auto& c : cases) EXPECT_EQ(failure(file(c.name)), c.failure) << c.name;
}

TEST_F(AttachmentsFactoryTest, ScreenAreasAndDroppedDataGetDatedTitles) {
    // The second value, 2, does not change the result: the expected pixel size is still the
    // bitmap's own 800 by 600.
    auto area = std::make_shared<images::RawImage>(images::RawImage{gradient(800, 600), 2});
    const auto shot = run([&] { return factory.makeAttachment(ScreenshotImage(area)); });
    ASSERT_EQ(failure(shot), "none");
    EXPECT_EQ(shot.attachment->title, "Screenshot_2025-03-05_14-07-09.jpg");
    EXPECT_EQ(image(shot).pixelSize, (images::ImageSize{800, 600}));

    const auto png = encoded(gradient(120, 90), "PNG");
    const platform::SharedBytes bytes(png);
    // The same PNG bytes are dropped twice under different declared types, which shows that the
    // title's extension follows the declared type and not the content.
    EXPECT_EQ(drop({DropItem::ImageData{bytes, "image/png"}}).attachment.value().title, "Image_2025-03-05_14-07-09.png");
    // A type without an extension of its own.
    EXPECT_EQ(drop({DropItem::ImageData{bytes, "image/x-lumora-unknown"}}).attachment.value().title,
              "Image_2025-03-05_14-07-09.img");
    // A dropped file is converted from the file.
    EXPECT_EQ(drop({DropItem::File{path("picture")}}).attachment.value().title, "picture");

    EXPECT_EQ(failure(drop({DropItem::Unsupported{}})), "unsupported -");
    // The declared type is accepted but three bytes do not decode, so the error is about the image
    // and not about its type.
    EXPECT_EQ(failure(drop({DropItem::ImageData{platform::SharedBytes(std::vector<std::uint8_t>{1, 2, 3}), "image/png"}})),
              "invalidImage");
    // Dropped data has the same limit as files, with the same one-byte excess.
    EXPECT_EQ(failure(drop({DropItem::ImageData{platform::SharedBytes(paddedPNG(52'428'801)), "image/png"}})),
              "oversize 52428801 52428800");
}

TEST_F(AttachmentsFactoryTest, DatesFollowTheProcessTimeZone) {
    ::setenv("TZ", "EST5", 1);
    ::tzset();
    // EST5 is five hours behind UTC with no daylight saving, so 14:07:09 becomes 09:07:09 on the
    // same day.
    EXPECT_EQ(attachmentDateText(kNow), "2025-03-05_09-07-09");
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    // Going back to UTC0 shows that the zone is not kept from an earlier call. It also restores
    // what SetUpTestSuite set once for the whole suite.
    EXPECT_EQ(attachmentDateText(kNow), "2025-03-05_14-07-09");
}

TEST_F(AttachmentsFactoryTest, ACancelledConversionStopsBeforeEncoding) {
    auto area = std::make_shared<images::RawImage>(images::RawImage{gradient(80, 60), 1});
    // The `true` makes run() cancel the task; the expected text comes from a CancellationError, so
    // no attachment is delivered.
    EXPECT_EQ(failure(run([&] { return factory.makeAttachment(ScreenshotImage(area)); }, true)), "cancelled");
}

}  // namespace
}  // namespace lumora::composer
