#pragma once

// A home of its own for one test: the user's configuration, data and Documents folders and the
// program's folder all lie in a new temporary folder, and the settings file is opened anew there.

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>
#include <map>

#include "AppSettings.h"
#include "CloudClient.h"

class TempHome {
  public:
    TempHome() {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            saved_[name] = qgetenv(name);
        }
        qputenv("HOME", dir_.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", dir_.filePath("config").toUtf8());
        qputenv("XDG_DATA_HOME", dir_.filePath("data").toUtf8());
        qputenv("XDG_CACHE_HOME", dir_.filePath("cache").toUtf8());
        QDir(dir_.path()).mkpath("program");
        AppSettings::SetProgramFolder(dir_.filePath("program"));
        AppSettings::ReleaseIniFile();
        // A book opened without rates asks the cloud for them: a refused local port answers at
        // once, where a real host behind a silent name server holds the worker, and the test's
        // end that waits for it, for many seconds. A test with a server of its own writes it.
        AppSettings::GetIniFile().writeString(MoxelCloud::Keys::kSection,
                                              MoxelCloud::Keys::kCloudHost, u"127.0.0.1:1");
        // Found again at its first use: a test may yet mark the program portable.
        AppSettings::ReleaseIniFile();
    }
    ~TempHome() {
        AppSettings::ReleaseIniFile();
        AppSettings::SetProgramFolder(QString());
        for (const auto& [name, value] : saved_) {
            if (value.isNull()) {
                qunsetenv(name.constData());
            } else {
                qputenv(name.constData(), value);
            }
        }
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString path(const QString& relative) const { return dir_.filePath(relative); }

  private:
    QTemporaryDir dir_;
    std::map<QByteArray, QByteArray> saved_;
};
