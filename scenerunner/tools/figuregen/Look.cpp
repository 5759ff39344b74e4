/*
 * Decides a character's look in layers, each overruling the one before. The id is hashed into a
 * seed that picks every colour and proportion, then the colours named in the record replace some,
 * then a known theme replaces its three. What depends on the outcome, the trim and the check of
 * hair against top, has to wait until the top is final. Record fields other than the id may be
 * absent or of the wrong type, which leaves the earlier choice standing.
 */
#include "Look.h"

#include <array>
#include <stdexcept>
#include <vector>

namespace lumora::scenerunner::figuregen {

namespace {

// The onboarding illustration's bold colours, and more in its spirit.
constexpr std::array<std::uint32_t, 8> tops = {0xD3FF34, 0x4223F7, 0xFF6B5A, 0x19C3B1,
                                               0xFFC83D, 0xFF7AC6, 0x3DA5FF, 0x8E5CFF};
// A palette's length and order are part of the result: changing either can recolour existing
// characters.
constexpr std::array<std::uint32_t, 5> bottoms = {0x2B2D6E, 0x1E1622, 0x3A4A8C, 0x5B3A29, 0x2A14B8};
constexpr std::array<std::uint32_t, 5> skins = {0xF2C4A8, 0xE8B496, 0xB97D5A, 0x8D5A3C, 0xFFD9C2};
constexpr std::array<std::uint32_t, 6> hairs = {0x4223F7, 0x1E1622, 0x7A3E1D, 0xF2D06B, 0xD9482B, 0x3B2418};
constexpr std::array<std::uint32_t, 4> shoes = {0x100D12, 0xFFFFFF, 0x4223F7, 0xD3FF34};

// Takes in one byte at a time by xor and multiply, then stirs the high bits into the low ones.
// Overflow wraps, as unsigned arithmetic does, and is part of the hash.
std::uint64_t fnv1a(const std::string& text) {
    std::uint64_t h = 1469598103934665603ull;
    for (const unsigned char c : text) h = (h ^ c) * 1099511628211ull;
    // Ids that differ in one letter still land far apart.
    h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
    return h ^ (h >> 31);
}

// Draws from the seed, a few bits at a time.
struct Seed {
    std::uint64_t state;
    // Steps a linear congruential generator and returns its top 31 bits, because the low bits of
    // such a generator repeat after short cycles.
    std::uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(state >> 33);
    }
    // A draw of 13 from the eight tops gives index 5.
    template <std::size_t N>
    std::uint32_t pick(const std::array<std::uint32_t, N>& from) {
        return from[next() % N];
    }
    // 10001 steps, so that both 0 and 1 can come up; 5000 gives 0.5.
    float unit() { return static_cast<float>(next() % 10001) / 10000.0f; }
};

// Scales each channel and drops the fraction: 0xD3FF34 at 0.85 gives 0xB3D82C. `f` must lie within
// 0 and 1, or a channel could spill into its neighbour.
std::uint32_t darker(std::uint32_t rgb, float f) {
    const auto c = [&](int shift) { return static_cast<std::uint32_t>(static_cast<float>((rgb >> shift) & 0xFFu) * f) << shift; };
    return c(16) | c(8) | c(0);
}

// Accepts exactly "#" and six hex digits in either case; "#fff" is refused. `out` is written only
// on success.
bool parseColour(const std::string& text, std::uint32_t& out) {
    if (text.size() != 7 || text[0] != '#') return false;
    std::uint32_t value = 0;
    for (std::size_t i = 1; i < 7; ++i) {
        const char ch = text[i];
        value <<= 4;
        if (ch >= '0' && ch <= '9') value |= static_cast<std::uint32_t>(ch - '0');
        else if (ch >= 'a' && ch <= 'f') value |= static_cast<std::uint32_t>(ch - 'a' + 10);
        else if (ch >= 'A' && ch <= 'F') value |= static_cast<std::uint32_t>(ch - 'A' + 10);
        else return false;
    }
    out = value;
    return true;
}

// The colours the record names for itself: its tags' and highlights'.
std::vector<std::uint32_t> ownColours(const nlohmann::json& character) {
    // The order counts, since lookOf uses the first two: tags come before sections. Pure white and
    // pure black are passed over, and duplicates are kept.
    std::vector<std::uint32_t> found;
    const auto take = [&](const nlohmann::json& object, const char* key) {
        std::uint32_t c = 0;
        if (object.is_object() && object.contains(key) && object[key].is_string() &&
            parseColour(object[key].get<std::string>(), c) && c != 0xFFFFFF && c != 0x000000)
            found.push_back(c);
    };
    const auto bio = character.find("bio");
    if (bio == character.end() || !bio->is_object()) return found;
    if (const auto tags = bio->find("tags"); tags != bio->end() && tags->is_array())
        for (const auto& tag : *tags) take(tag, "backgroundColor");
    if (const auto sections = bio->find("sections"); sections != bio->end() && sections->is_array())
        for (const auto& section : *sections) take(section, "labelColor");
    return found;
}

// Seasonal themes dress a character in their artwork's colours: top, trousers, shoes.
struct ThemeColours {
    const char* id;
    std::uint32_t top, bottom, shoes;
};
constexpr std::array<ThemeColours, 1> themeColours = {{{"halloween", 0xFF7A1A, 0x151219, 0x3C5A1E}}};

// Points into the constant table, or is null when the record has no theme or one without an entry
// there.
const ThemeColours* themeOf(const nlohmann::json& character) {
    const auto theme = character.find("theme");
    if (theme == character.end() || !theme->is_object() || !theme->contains("id") || !(*theme)["id"].is_string())
        return nullptr;
    const std::string id = (*theme)["id"].get<std::string>();
    for (const ThemeColours& t : themeColours)
        if (id == t.id) return &t;
    return nullptr;
}

std::string outfitHair(const nlohmann::json& character) {
    const auto theme = character.find("theme");
    if (theme == character.end() || !theme->is_object()) return {};
    const auto outfit = theme->find("outfit");
    if (outfit == theme->end() || !outfit->is_object()) return {};
    // `defaultHair` goes first; `hair` is read only when that is missing or not a string.
    for (const char* key : {"defaultHair", "hair"})
        if (const auto hair = outfit->find(key); hair != outfit->end() && hair->is_string()) return hair->get<std::string>();
    return {};
}

}  // namespace

// Keeps the initial values in Look, so editing those changes the default model alone; lookOf sets
// every field itself.
Look defaultLook() {
    Look look;
    look.id = "default";
    return look;
}

Look lookOf(const nlohmann::json& character) {
    if (!character.is_object() || !character.contains("id") || !character["id"].is_string() ||
        character["id"].get<std::string>().empty())
        throw std::invalid_argument("a character without an id");
    Look look;
    look.id = character["id"].get<std::string>();
    Seed seed{fnv1a(look.id)};
    // Each draw moves the seed on, so adding, removing or reordering one changes all that follow.
    // Values overruled later are drawn all the same.
    look.top = seed.pick(tops);
    look.bottom = seed.pick(bottoms);
    look.skin = seed.pick(skins);
    look.hair = seed.pick(hairs);
    look.shoes = seed.pick(shoes);
    // The 4 must match the number of Hair styles.
    look.hairStyle = static_cast<Hair>(seed.next() % 4);
    look.headScale = 1.10f + 0.10f * seed.unit();
    look.bodyWidth = 0.92f + 0.16f * seed.unit();
    // Stretches 0 … 1 to -1 … 1: 0.25 becomes -0.5.
    look.hairSwoop = 2 * seed.unit() - 1;
    const std::vector<std::uint32_t> own = ownColours(character);
    // A single colour of its own changes only the top; a second one goes to the shoes.
    if (!own.empty()) look.top = own[0];
    if (own.size() > 1) look.shoes = own[1];
    if (const ThemeColours* theme = themeOf(character)) {
        look.top = theme->top;
        look.bottom = theme->bottom;
        look.shoes = theme->shoes;
    }
    look.trim = darker(look.top, 0.85f);
    const std::string hair = outfitHair(character);
    // Looks for the word anywhere in the name, in lower case, and the first match wins:
    // "curly-bun" gives Bun. Other names keep the seeded style.
    if (hair.find("bun") != std::string::npos) look.hairStyle = Hair::Bun;
    else if (hair.find("curl") != std::string::npos) look.hairStyle = Hair::Curls;
    else if (hair.find("bob") != std::string::npos) look.hairStyle = Hair::Bob;
    // 0x4223F7 is among both the hairs and the tops; on a clash the hair becomes 0x21117B.
    if (look.hair == look.top) look.hair = darker(look.hair, 0.5f);
    return look;
}

}  // namespace lumora::scenerunner::figuregen
