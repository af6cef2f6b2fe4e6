// The program's entry point: the application object, the shared images, the main window and the
// message loop. An exception that reaches the loop is shown in a message box and the program
// goes on; one while starting ends it.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QStandardPaths>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "kit/ButtonKeys.h"
#include "kit/ContextMenuKey.h"
#include "kit/MemoryReturn.h"
#include "kit/MessageBox.h"
#include "kit/PopupFont.h"
#include "kit/KeysForModal.h"
#include "kit/StrayKeys.h"
#include "kit/Worker.h"
#include "services/AppSettings.h"
#include "ui/common/PopupListEx.h"
#include "ui/common/ResourcesForm.h"
#include "ui/main/MainForm.h"

namespace {

// How long the end of the program waits for work it may leave before ending without it.
constexpr int kExitGraceMs = 100;

// Announces a running instance to other processes (the installer) for as long as this process
// lives: a shared lock on a file in the user's private runtime folder. Nothing waits for it; a
// second instance starts like the first.
void announceInstance() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        return;
    const QByteArray path =
        QFile::encodeName(folder + QStringLiteral("/d7bbec4e-1255-887d-9d49-f0056bc820c6.lock"));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::flock(fd, LOCK_SH | LOCK_NB);  // kept open: the lock ends with the process
}

void showException(const char* what) {
    kit::MessageBox::show(
        nullptr,
        {kit::Icon::Error, QString(), QString::fromLocal8Bit(what), QString(), {kit::Ok}, kit::Ok});
}

class Application : public QApplication {
  public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            showException(e.what());
        } catch (...) {
            showException("");
        }
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    kit::MemoryReturn::mapLargeBlocksApart();
    Application app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Moxel Finance"));
    TPopupListEx::Instance();
    kit::openContextMenusOnShiftF10(app);
    kit::popupsTakeTheirParentsFont(app);
    kit::keepKeysOfClosedWindows(app);
    kit::keysTypedAheadGoToModals(app);
    kit::buttonsPressedAsTheirKeyGoesDown(app);
    try {
        // The images first: every window takes its pictures from them by name.
        TFormResources resources;
        TFormMain form;
        form.CommandLine = QCoreApplication::arguments().mid(1);
        if (!AppSettings::IsPortable())
            announceInstance();
        form.show();
        form.EndProcess(app.exec());
    } catch (const std::exception& e) {
        showException(e.what());
    } catch (...) {
        showException("");
    }
    // A book still being read when the window closed is not waited for: nothing of it is needed
    // any more, and on a big book the read takes seconds. Whatever must finish (a save) has.
    if (!kit::Worker::endForExit(kExitGraceMs)) {
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return 0;
}
