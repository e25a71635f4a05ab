// The program block. Until the main window exists it starts the application and exits.
#include <QApplication>

#include "Variant.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(classlib::kAppTitle));
    return 0;
}
