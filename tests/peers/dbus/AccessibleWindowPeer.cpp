// A window with a labelled button and a line of text, for the accessibility
// reader's tests: AccessibleWindowPeer (shows until it is terminated). Each
// press of the button prints "pressed" on standard output.

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Accessible window"));
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel(QStringLiteral("Some words to read"));
    auto* button = new QPushButton(QStringLiteral("Press me"));
    layout->addWidget(label);
    layout->addWidget(button);
    QObject::connect(button, &QPushButton::clicked, [] {
        std::puts("pressed");
        std::fflush(stdout);
    });
    window.setGeometry(100, 120, 300, 160);
    window.show();
    return application.exec();
}
