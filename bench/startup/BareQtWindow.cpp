// The bare counterpart of the main program's start: a Qt 6 program that shows one widget and runs
// its loop until it is closed.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.resize(780, 560);
  window.show();
  return QApplication::exec();
}
