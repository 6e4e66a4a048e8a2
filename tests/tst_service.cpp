// SPDX-License-Identifier: MIT
// The panel as systemd runs it: the notify protocol against a socket the test holds, one
// settings file per matrix with its state apart, the exit status for a bad file, and lines
// the journal understands.

#include "controlclient.h"
#include "mosquittobroker.h"
#include "programrun.h"
#include "ptypair.h"
#include "ser2net.h"
#include "usersettings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The socket systemd holds for a service of Type=notify: datagrams of one or more lines.
class NotifySocket
{
public:
    explicit NotifySocket(const QString &path) : m_path(path)
    {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::copy_n(name.cbegin(), std::min(size_t(name.size()), sizeof address.sun_path - 1),
                    address.sun_path);
        m_bound = ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    ~NotifySocket() { ::close(m_fd); }

    bool isValid() const { return m_bound; }
    QString path() const { return m_path; }
    // Every line received so far.
    const QByteArrayList &lines()
    {
        char buffer[4096];
        for (ssize_t size = 0; (size = ::recv(m_fd, buffer, sizeof buffer, 0)) > 0;)
            m_lines += QByteArray(buffer, size).split('\n');
        return m_lines;
    }
    int count(const QByteArray &line) { return int(lines().count(line)); }

private:
    QString m_path;
    int m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    bool m_bound = false;
    QByteArrayList m_lines;
};

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// JOURNAL_STREAM for a file: "DEVICE:INODE", as systemd gives it for the journal's stream.
QString streamOf(const QString &path)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    return u"%1:%2"_s.arg(qulonglong(status.st_dev)).arg(qulonglong(status.st_ino));
}

// A client of the control socket once the panel listens there.
std::unique_ptr<ControlClient> connectWhenListening(quint16 port)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 10000) {
        auto client = std::make_unique<ControlClient>(port);
        if (client->waitForConnected())
            return client;
        QTest::qWait(50);
    }
    return nullptr;
}

} // namespace

class tst_Service : public QObject
{
    Q_OBJECT

private slots:
    void notifiesAsAServiceRuns_data();
    void notifiesAsAServiceRuns();
    void noReadyWhenASurfaceCannotListen();
    void twoPanelsTwoFiles();
    void lostDeviceNeverEndsIt();
    void settingsErrorExits78_data();
    void settingsErrorExits78();
    void journalPriorities_data();
    void journalPriorities();
    void exampleFileIsUsable();
};

void tst_Service::notifiesAsAServiceRuns_data()
{
    QTest::addColumn<bool>("underSystemd");
    QTest::newRow("NOTIFY_SOCKET set") << true;
    QTest::newRow("outside systemd: nothing sent") << false;
}

void tst_Service::notifiesAsAServiceRuns()
{
    QFETCH(bool, underSystemd);
    QTemporaryDir dir;
    NotifySocket notify(dir.filePath(u"notify"_s));
    QVERIFY(notify.isValid());
    const quint16 control = freeLoopbackPort();
    QProcessEnvironment environment;
    if (underSystemd)
        environment.insert(u"NOTIFY_SOCKET"_s, notify.path());
    // Half of it, 150 ms, between two WATCHDOG=1.
    environment.insert(u"WATCHDOG_USEC"_s, u"300000"_s);
    ProgramRun panel({u"--headless"_s, u"--demo"_s, u"--control"_s, QString::number(control)},
                     dir.path(), dir.path(), environment);
    QElapsedTimer running;
    running.start();
    QVERIFY(panel.start());

    if (underSystemd) {
        QTRY_VERIFY2_WITH_TIMEOUT(notify.count("READY=1") == 1, qPrintable(panel.standardError()),
                                  10000);
    }
    // Once ready, the control socket answers at once.
    const std::unique_ptr<ControlClient> client =
        underSystemd ? std::make_unique<ControlClient>(control) : connectWhenListening(control);
    QVERIFY(client && client->waitForConnected());
    QVERIFY(client->ask("state").startsWith("{"));

    if (underSystemd) {
        const QByteArrayList &lines = notify.lines();
        const auto last = std::find_if(lines.crbegin(), lines.crend(), [](const QByteArray &line) {
            return line.startsWith("STATUS=");
        });
        QVERIFY(last != lines.crend());
        const QByteArray status = last->mid(7);
        QVERIFY2(status.startsWith("COM") && status.contains("; control socket on 127.0.0.1:" +
                                                             QByteArray::number(control)),
                 status.constData());
        QTRY_VERIFY_WITH_TIMEOUT(notify.count("WATCHDOG=1") >= 3, 10000);
        // Never faster than the pace WATCHDOG_USEC sets, however late the test reads.
        const int watchdogs = notify.count("WATCHDOG=1");
        QVERIFY2(watchdogs <= running.elapsed() / 140 + 1, qPrintable(QString::number(watchdogs)));
    }
    QCOMPARE(panel.endWith(SIGTERM), 0);
    QCOMPARE(notify.count("STOPPING=1"), underSystemd ? 1 : 0);
    if (!underSystemd)
        QVERIFY(notify.lines().isEmpty());
}

void tst_Service::noReadyWhenASurfaceCannotListen()
{
    QTemporaryDir dir;
    NotifySocket notify(dir.filePath(u"notify"_s));
    QVERIFY(notify.isValid());
    QTcpServer taken; // the web page's port is another program's
    QVERIFY(taken.listen(QHostAddress::LocalHost));
    QProcessEnvironment environment;
    environment.insert(u"NOTIFY_SOCKET"_s, notify.path());
    ProgramRun panel({u"--headless"_s, u"--demo"_s, u"--control"_s,
                      QString::number(freeLoopbackPort()), u"--web"_s,
                      QString::number(taken.serverPort())},
                     dir.path(), dir.path(), environment);
    QVERIFY(panel.start());
    QCOMPARE(panel.waitForExit(), 1);
    QCOMPARE(notify.count("READY=1"), 0);
}

void tst_Service::twoPanelsTwoFiles()
{
    QTemporaryDir dir;
    const QDir root(dir.path());
    MosquittoBroker broker(dir.path());
    QVERIFY(broker.start());
    struct Panel
    {
        QString name;
        quint16 control = 0;
        QString file;
        QString state;
        QByteArray settings;
        std::unique_ptr<NotifySocket> notify;
        std::unique_ptr<ProgramRun> run;
    };
    std::array<Panel, 2> panels;
    panels[0].name = u"hall"_s;
    panels[1].name = u"stage"_s;
    for (Panel &panel : panels) {
        panel.control = freeLoopbackPort();
        panel.file = root.filePath(panel.name + u".conf"_s);
        panel.state = root.filePath(u"state/"_s + panel.name);
        panel.settings = "[control]\nlisten=" + QByteArray::number(panel.control) +
                         "\n[web]\nlisten=" + QByteArray::number(freeLoopbackPort()) +
                         "\n[mqtt]\nurl=" + broker.url().toUtf8() + "\n";
        QVERIFY(writeFile(panel.file, panel.settings));
        panel.notify = std::make_unique<NotifySocket>(root.filePath(panel.name + u".notify"_s));
        QProcessEnvironment environment;
        environment.insert(u"NOTIFY_SOCKET"_s, panel.notify->path());
        environment.insert(u"STATE_DIRECTORY"_s, panel.state);
        panel.run = std::make_unique<ProgramRun>(
            QStringList{u"--headless"_s, u"--demo"_s, u"--config"_s, panel.file}, dir.path(),
            dir.path(), environment);
        QVERIFY(panel.run->start());
    }
    for (Panel &panel : panels) {
        QTRY_VERIFY2_WITH_TIMEOUT(panel.notify->count("READY=1") == 1,
                                  qPrintable(panel.run->standardError()), 10000);
        ControlClient client(panel.control);
        QVERIFY(client.waitForConnected());
        QTRY_VERIFY(client.ask("state").contains(R"("connected":true)"));
    }
    ControlClient hall(panels[0].control);
    QVERIFY(hall.waitForConnected());
    QCOMPARE(hall.ask("update"), QByteArray("ok"));
    QTRY_COMPARE(hall.ask("preset save Lecture"), QByteArray("ok"));

    // Each publishes under an id of its own, after its file.
    QProcess subscriber;
    subscriber.start(u"mosquitto_sub"_s,
                     {u"-p"_s, QString::number(broker.port()), u"-v"_s, u"-t"_s,
                      u"velquor/+/status"_s, u"-C"_s, u"2"_s, u"-W"_s, u"10"_s});
    QVERIFY(subscriber.waitForFinished(15000));
    const QString published = QString::fromUtf8(subscriber.readAllStandardOutput());
    for (const Panel &panel : panels) {
        QVERIFY2(published.contains(u"-%1/status online"_s.arg(panel.name)), qPrintable(published));
    }

    for (Panel &panel : panels)
        QCOMPARE(panel.run->endWith(SIGTERM), 0);
    // Each one's state in its own folder, the settings files as they were.
    QVERIFY(readFile(panels[0].state + u"/presets.conf"_s).contains("Lecture"));
    QVERIFY(!QFile::exists(panels[1].state + u"/presets.conf"_s));
    QByteArray keys[2];
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(readFile(panels[i].file), panels[i].settings);
        QVERIFY(QFile::exists(panels[i].state + u"/COMPORT"_s));
        keys[i] = readFile(panels[i].state + u"/web.conf"_s);
        QVERIFY(keys[i].contains("key="));
    }
    QVERIFY(keys[0] != keys[1]);
    QVERIFY(!QFile::exists(root.filePath(u"COMPORT"_s)));
}

void tst_Service::lostDeviceNeverEndsIt()
{
    QTemporaryDir dir;
    auto device = std::make_unique<PtyPair>();
    QVERIFY(device->isValid());
    // Named by a link, as /dev/serial/by-id/ names an adapter: the terminal's own number may
    // come back for another program's terminal, the link does not.
    const QString line = dir.filePath(u"adapter"_s);
    QVERIFY(QFile::link(device->slavePath(), line));
    const quint16 control = freeLoopbackPort();
    const QString file = dir.filePath(u"hall.conf"_s);
    QVERIFY(writeFile(file, "[ports]\nCOM1=" + line.toUtf8() +
                                "\n[control]\nlisten=" + QByteArray::number(control) + "\n"));
    ProgramRun panel({u"--headless"_s, u"--reconnect"_s, u"--config"_s, file}, dir.path(),
                     dir.path());
    QVERIFY(panel.start());
    QVERIFY2(panel.waitUntilItHolds(line), qPrintable(panel.standardError()));
    device.reset(); // unplugged, for good
    QVERIFY(QFile::remove(line));
    const std::unique_ptr<ControlClient> client = connectWhenListening(control);
    QVERIFY(client);
    QTRY_VERIFY_WITH_TIMEOUT(client->ask("state").contains(R"("connected":false)"), 10000);
    QTest::qWait(1500); // a reconnect try or two
    QVERIFY2(panel.isRunning(), qPrintable(panel.standardError()));
    QVERIFY(client->ask("state").contains(R"("connected":false)"));
    QCOMPARE(panel.endWith(SIGTERM), 0);
}

void tst_Service::settingsErrorExits78_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::newRow("no file") << QByteArray();
    QTest::newRow("unknown key") << "[control]\nlisten=4000\ncolour=red\n"_ba;
    QTest::newRow("no address") << "[control]\nlisten=nowhere:x\n"_ba;
    QTest::newRow("no MQTT address") << "[mqtt]\nurl=http://broker\n"_ba;
    QTest::newRow("nothing to listen on") << "[connection]\nreconnect=true\n"_ba;
}

void tst_Service::settingsErrorExits78()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString file = dir.filePath(u"hall.conf"_s);
    if (!content.isEmpty())
        QVERIFY(writeFile(file, content));
    ProgramRun panel({u"--headless"_s, u"--demo"_s, u"--config"_s, file}, dir.path(), dir.path());
    QVERIFY(panel.start());
    QCOMPARE(panel.waitForExit(), 78);
    QVERIFY2(panel.standardError().contains(file), qPrintable(panel.standardError()));
}

void tst_Service::journalPriorities_data()
{
    QTest::addColumn<QString>("stream"); // "stderr": the stream the program writes to
    QTest::newRow("standard error is the journal") << u"stderr"_s;
    QTest::newRow("JOURNAL_STREAM names another stream") << u"other"_s;
    QTest::newRow("no JOURNAL_STREAM") << QString();
}

void tst_Service::journalPriorities()
{
    QFETCH(QString, stream);
    QTemporaryDir dir;
    const QDir root(dir.path());
    QVERIFY(root.mkpath(u"velquor"_s));
    // A warning, an address with a password, and a page with a key.
    const quint16 control = freeLoopbackPort();
    QVERIFY(
        writeFile(root.filePath(u"velquor/velquor.conf"_s),
                  "[control]\ncolour=red\n[web]\nlisten=" + QByteArray::number(freeLoopbackPort()) +
                      "\nrequire_key=true\n"
                      "[mqtt]\nurl=mqtt://hall:s3cret-pw@127.0.0.1:" +
                      QByteArray::number(freeLoopbackPort()) + "\n"));
    const QString errors = root.filePath(u"errors"_s);
    QVERIFY(writeFile(errors, {}) && writeFile(root.filePath(u"other"_s), {}));
    QProcessEnvironment environment;
    if (!stream.isEmpty())
        environment.insert(u"JOURNAL_STREAM"_s,
                           streamOf(stream == u"stderr" ? errors : root.filePath(u"other"_s)));
    ProgramRun panel({u"--headless"_s, u"--demo"_s, u"--control"_s, QString::number(control)},
                     dir.path(), dir.path(), environment);
    panel.sendStandardErrorTo(errors);
    QVERIFY(panel.start());
    const std::unique_ptr<ControlClient> client = connectWhenListening(control);
    QVERIFY(client);
    QVERIFY(client->ask("state").startsWith("{"));
    QCOMPARE(panel.endWith(SIGTERM), 0);

    const QString text = QString::fromUtf8(readFile(errors));
    const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    QVERIFY(!lines.isEmpty());
    const QRegularExpression prefixed(u"^<[346]>velquor: "_s);
    const auto count = [&](const QString &start) {
        return std::count_if(lines.cbegin(), lines.cend(),
                             [&](const QString &line) { return line.startsWith(start); });
    };
    if (stream == u"stderr") {
        for (const QString &line : lines)
            QVERIFY2(prefixed.match(line).hasMatch(), qPrintable(line));
        QVERIFY2(count(u"<4>velquor: "_s) >= 1 && count(u"<6>velquor: control socket"_s) == 1,
                 qPrintable(text));
        const QString key = QString::fromUtf8(readFile(root.filePath(u"velquor/velquor.conf"_s)))
                                .section(u"key="_s, 1)
                                .left(32);
        QCOMPARE(key.size(), 32);
        QVERIFY2(!text.contains(key) && !text.contains(u"s3cret-pw"_s), qPrintable(text));
    } else {
        QCOMPARE(count(u"<"_s), 0);
        QVERIFY(count(u"velquor: control socket"_s) == 1);
    }
}

void tst_Service::exampleFileIsUsable()
{
    // What a service reads strictly: not one entry may be left out.
    UserSettings example(QStringLiteral(VELQUOR_SOURCE_DIR) + u"/packaging/hall.conf"_s);
    example.load();
    QCOMPARE(example.warnings(), QStringList());
    QVERIFY(!example.controlListen().isEmpty());
    QCOMPARE(example.ports().deviceFor(1), u"/dev/ttyUSB0"_s);
}

QTEST_GUILESS_MAIN(tst_Service)
#include "tst_service.moc"
