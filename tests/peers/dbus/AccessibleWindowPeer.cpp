// A window with a labelled button and a line of text, for the accessibility
// reader's tests: AccessibleWindowPeer (shows until it is terminated).

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Accessible window"));
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel(QStringLiteral("Some words to read"));
    auto* button = new QPushButton(QStringLiteral("Press me"));
    layout->addWidget(label);
    layout->addWidget(button);
    window.setGeometry(100, 120, 300, 160);
    window.show();
    return application.exec();
}
