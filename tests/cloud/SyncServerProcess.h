#pragma once

// The sync server, started by a test on 127.0.0.1 with a certificate made at test time and
// stopped when the test ends. Accounts are made with its own "add-account" command.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include "BesideProgram.h"
#include "TestCertificates.h"
#include "kit/Https.h"

class SyncServerProcess {
  public:
    static QString serverProgram() {
        return QString::fromStdString(moxel::test::besideProgram(MOXEL_SYNC_SERVER).string());
    }

    struct Account {
        QString name, key, password;
    };

    explicit SyncServerProcess(QStringList extra = {}) {
        testcerts::make(dir_.path());
        QStringList args{"--db", dir_.filePath("sync.db"), "--cert", dir_.filePath("server.pem"),
                         "--key", dir_.filePath("server-key.pem"), "--fault-control",
                         // Read at each request: a test writes them when it needs them.
                         "--quotes", dir_.filePath("quotes.json"), "--update-text",
                         dir_.filePath("update.txt")};
        args << extra;
        process_.setProgram(serverProgram());
        process_.setArguments(args);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        start();
    }
    ~SyncServerProcess() { stop(); }
    SyncServerProcess(const SyncServerProcess&) = delete;
    SyncServerProcess& operator=(const SyncServerProcess&) = delete;

    // The server goes away, as in a crash or while it is restarted.
    void stop() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    // And comes back on the same port, with everything it had stored.
    void restart() {
        QStringList args = process_.arguments();
        if (!args.contains("--port"))
            args << "--port" << QString::number(port_);
        process_.setArguments(args);
        port_ = 0;
        start();
    }

    int port() const { return port_; }
    qint64 pid() const { return process_.processId(); }
    QString dbFile() const { return dir_.filePath("sync.db"); }
    // What the server wrote to its error output so far: its log.
    QString log() {
        process_.setReadChannel(QProcess::StandardError);
        process_.waitForReadyRead(200);
        process_.setReadChannel(QProcess::StandardOutput);
        log_ += QString::fromUtf8(process_.readAllStandardError());
        return log_;
    }

    struct ToolRun {
        int code = -1;
        QString out, err;
    };
    // The server program run as the keeper's tool on this server's database.
    ToolRun tool(const QStringList& args) {
        QProcess tool;
        tool.start(serverProgram(), QStringList{"--db", dbFile()} + args);
        tool.waitForFinished(10000);
        return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1,
                QString::fromUtf8(tool.readAllStandardOutput()),
                QString::fromUtf8(tool.readAllStandardError())};
    }

    QString host() const { return QStringLiteral("127.0.0.1:") + QString::number(port_); }
    QString url() const { return QStringLiteral("https://") + host(); }
    QString caFile() const { return dir_.filePath("ca.pem"); }
    QString otherCaFile() const { return dir_.filePath("other-ca.pem"); }
    QString file(const QString& name) const { return dir_.filePath(name); }

    kit::HttpsOptions options() const {
        kit::HttpsOptions options;
        options.caFile = caFile();
        options.totalTimeoutMs = 10000;
        return options;
    }

    Account addAccount(const QString& name) {
        QProcess tool;
        tool.start(serverProgram(), {"--db", dir_.filePath("sync.db"), "add-account", name});
        tool.waitForFinished(10000);
        const QString out = QString::fromUtf8(tool.readAllStandardOutput());
        Account account{name, {}, {}};
        for (const QString& line : out.split('\n')) {
            if (line.startsWith("sign-in key: "))
                account.key = line.mid(13).trimmed();
            if (line.startsWith("password for a server of your own: "))
                account.password = line.mid(35).trimmed();
        }
        EXPECT_EQ(account.key.size(), 29) << out.toStdString();
        if (faults_.password.isEmpty())
            faults_ = account;
        return account;
    }

    // The next `count` requests whose path is `path`, after `skip` of them passed, meet the
    // fault: requests of the first account made (an account "faults" when none was), and
    // requests of paths that need no account when they name it ("account: " + faultAccount()).
    void fault(const QString& path, const QString& mode, int status = 500, int delayMs = 0,
               int count = 1, int retryAfter = 0, int skip = 0) {
        if (faults_.password.isEmpty())
            addAccount("faults");
        const QString body =
            QStringLiteral(
                R"({"path":"%1","mode":"%2","status":%3,"delayMs":%4,"count":%5,"retryAfter":%6,)"
                R"("skip":%7})")
                .arg(path, mode)
                .arg(status)
                .arg(delayMs)
                .arg(count)
                .arg(retryAfter)
                .arg(skip);
        const kit::HttpsAnswer answer =
            kit::Https::post(host(), "/_fault",
                             "Content-Type: application/json\naccount: " + faults_.name +
                                 "\ntoken: " + faults_.password,
                             body.toUtf8(), kit::TimestampHeader::kIgnored, options());
        ASSERT_EQ(answer.result, 0);
        ASSERT_EQ(answer.status, 200u);
    }

  private:
    // Starts the program and waits until it says where it listens.
    void start() {
        process_.start();
        QDeadlineTimer deadline(10000);
        QByteArray out;
        static const QRegularExpression listening("listening on [0-9.]+:([0-9]+)");
        while (!deadline.hasExpired() && process_.state() != QProcess::NotRunning) {
            process_.waitForReadyRead(100);
            out += process_.readAllStandardOutput();
            const auto match = listening.match(QString::fromLatin1(out));
            if (match.hasMatch()) {
                port_ = match.captured(1).toInt();
                break;
            }
        }
        if (port_ == 0)
            ADD_FAILURE() << "server did not start: "
                          << process_.readAllStandardError().constData();
    }

    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
    Account faults_;
    QString log_;

  public:
    QString faultAccount() const { return faults_.name; }
};
