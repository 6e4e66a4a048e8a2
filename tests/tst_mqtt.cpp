// SPDX-License-Identifier: MIT
// The panel on an MQTT broker: the address and topics read on their own, then the window on a
// pseudo-terminal driven through Debian's mosquitto on loopback, and the real program.

#include "controlclient.h"
#include "mosquittobroker.h"
#include "mqttclient.h"
#include "mqttdiscovery.h"
#include "mqttsurface.h"
#include "panelcontrol.h"
#include "programrun.h"
#include "ptypair.h"
#include "scratchdir.h"
#include "windowonline.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTest>

#include <csignal>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

struct Received
{
    QByteArray topic;
    QByteArray payload;
    bool retained = false;
};

// Home Assistant's side: a client that subscribes and records what comes.
class Observer
{
public:
    Observer(quint16 port, const QStringList &filters)
    {
        MqttSettings settings;
        settings.host = u"127.0.0.1"_s;
        settings.port = port;
        settings.id = u"observer-%1"_s.arg(++s_count);
        m_client = std::make_unique<MqttClient>(settings);
        QObject::connect(m_client.get(), &MqttClient::message, m_client.get(),
                         [this](const QByteArray &topic, const QByteArray &payload, bool retained) {
                             messages.append({topic, payload, retained});
                         });
        QSignalSpy connected(m_client.get(), &MqttClient::connected);
        QString why;
        if (m_client->start(&why) && connected.wait(5000))
            m_client->subscribe(filters);
    }
    MqttClient &client() { return *m_client; }
    // The last payload on topic, or null when nothing came.
    QByteArray last(const QByteArray &topic) const
    {
        for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
            if (it->topic == topic)
                return it->payload;
        }
        return {};
    }
    qsizetype indexOf(const QByteArray &topic, const QByteArray &contains) const
    {
        for (qsizetype i = 0; i < messages.size(); ++i) {
            if (messages[i].topic == topic && messages[i].payload.contains(contains))
                return i;
        }
        return -1;
    }

    QList<Received> messages;

private:
    static inline int s_count = 0;
    std::unique_ptr<MqttClient> m_client;
};

const QString base = u"velquor/panel-test"_s;

QByteArray topicOf(const char *rest)
{
    return (base + u'/' + QLatin1String(rest)).toUtf8();
}

PanelState namedState()
{
    PanelState state;
    state.inputNames[1] = u"Camera"_s;
    return state;
}

} // namespace

class tst_Mqtt : public QObject
{
    Q_OBJECT

private slots:
    void settings_data();
    void settings();
    void topicsThatOverlapAreRefused_data();
    void topicsThatOverlapAreRefused();
    void commands_data();
    void commands();
    void discoveryConfigsAreCompleteAndStatesAreOptions_data();
    void discoveryConfigsAreCompleteAndStatesAreOptions();

    void cleanup();
    void routeSetSwitchesAndTheReportIsRetained();
    void staleAndBadCommandsSendNothing();
    void retainedStateStaysUntilTheDeviceReports();
    void brokerRestartAndHomeAssistantBringARepublish();
    void manyOnlinesBringFewRepublishes();
    void renameRepublishesConfigsFirstAndDeletedPresetsGo();
    void killedPanelLeavesItsLastWill();
    void headlessWithMqttOffEnds();
    void wrongPasswordIsOneLineAndThePanelWorksOn();
    void tlsIsCheckedAgainstTheCaFile();

private:
    // The window on a pty and its MQTT surface, connected, everything published.
    void startPanel(const QByteArray &settings = {});

    std::unique_ptr<ScratchDir> m_dir;
    std::unique_ptr<MosquittoBroker> m_broker;
    std::unique_ptr<WindowOnLine> m_window;
    std::unique_ptr<MqttSurface> m_surface;
    std::unique_ptr<QSignalSpy> m_warnings;
};

void tst_Mqtt::settings_data()
{
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("password"); // password= in the file
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QString>("discovery");
    QTest::addColumn<bool>("readable"); // the file is readable by others
    // "TLS USER:PASSWORD@HOST:PORT ID BASE DISCOVERY", or empty for no MQTT
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("error"); // part of the error line
    QTest::addColumn<int>("warnings");

    const QString no;
    QTest::newRow("none") << no << no << no << no << no << no << true << no << no << 0;
    QTest::newRow("defaults") << no << u"mqtt://broker"_s << no << no << no << no << true
                              << u"mqtt :@broker:1883 velquor-pi.lan velquor/velquor-pi.lan "
                                 "homeassistant"_s.replace(u"pi.lan"_s, u"pi-lan"_s)
                              << no << 0;
    QTest::newRow("tls, user, port, discovery off")
        << no << u"mqtts://ha:p%40ss@[::1]:9883"_s << no << u"hall"_s << u"site/hall"_s << u"OFF"_s
        << false << u"mqtts ha:p@ss@::1:9883 hall site/hall "_s << no << 0;
    QTest::newRow("password in a file others read")
        << no << u"mqtts://ha@broker"_s << u"secret"_s << no << no << no << true
        << u"mqtts ha:secret@broker:8883 velquor-pi-lan velquor/velquor-pi-lan homeassistant"_s
        << no << 1;
    QTest::newRow("password on the command line is a warning")
        << u"mqtt://ha:pw@10.0.0.2"_s << u"mqtt://other"_s << no << no << no << no << false
        << u"mqtt ha:pw@10.0.0.2:1883 velquor-pi-lan velquor/velquor-pi-lan homeassistant"_s << no
        << 1;
    QTest::newRow("not mqtt") << u"http://broker"_s << no << no << no << no << no << false << no
                              << u"--mqtt: \"http://broker\" is no mqtt://"_s << 0;
    QTest::newRow("not mqtt, the password not shown")
        << u"http://ha:s3cret@broker"_s << no << no << no << no << no << false << no
        << u"\"http://ha:***@broker\" is no"_s << 0;
    QTest::newRow("no host") << no << u"mqtt://:1883"_s << no << no << no << no << false << no
                             << u"names no host"_s << 0;
    QTest::newRow("a path") << no << u"mqtt://broker/x"_s << no << no << no << no << false << no
                            << u"more than user, host and port"_s << 0;
    QTest::newRow("password without user") << no << u"mqtt://broker"_s << u"pw"_s << no << no << no
                                           << false << no << u"needs a user name"_s << 0;
    QTest::newRow("id with a blank") << no << u"mqtt://broker"_s << no << u"my panel"_s << no << no
                                     << false << no << u"id \"my panel\""_s << 0;
    QTest::newRow("wildcard topic") << no << u"mqtt://broker"_s << no << no << u"a/+/b"_s << no
                                    << false << no << u"topic \"a/+/b\""_s << 0;
    QTest::newRow("empty level") << no << u"mqtt://broker"_s << no << no << u"a//b"_s << no << false
                                 << no << u"topic \"a//b\""_s << 0;
}

void tst_Mqtt::settings()
{
    MqttSources sources;
    QFETCH(QString, commandLine);
    QFETCH(QString, url);
    QFETCH(QString, password);
    QFETCH(QString, id);
    QFETCH(QString, topic);
    QFETCH(QString, discovery);
    QFETCH(bool, readable);
    QFETCH(QString, settings);
    QFETCH(QString, error);
    QFETCH(int, warnings);
    sources.commandLineUrl = commandLine;
    sources.url = url;
    sources.password = password;
    sources.id = id;
    sources.topic = topic;
    sources.discovery = discovery;
    sources.settingsReadableByOthers = readable;
    sources.settingsPath = u"/home/op/.config/velquor/velquor.conf"_s;
    sources.hostName = u"pi.lan"_s;

    const MqttChoice choice = readMqttSettings(sources);
    QString shown;
    if (const auto &s = choice.settings)
        shown = u"%1 %2:%3@%4:%5 %6 %7 %8"_s
                    .arg(s->tls ? u"mqtts"_s : u"mqtt"_s, s->user, s->password, s->host)
                    .arg(s->port)
                    .arg(s->id, s->base, s->discovery);
    QCOMPARE(shown, settings);
    QVERIFY2(error.isEmpty() ? choice.error.isEmpty() : choice.error.contains(error),
             qPrintable(choice.error));
    QCOMPARE(choice.warnings.size(), warnings);
    if (!sources.commandLineUrl.isEmpty())
        QVERIFY(!(choice.error + choice.warnings.join(u' ')).contains(u"s3cret"_s));
}

void tst_Mqtt::topicsThatOverlapAreRefused_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QString>("discovery");
    QTest::addColumn<QString>("birth");
    QTest::addColumn<QString>("error"); // empty: accepted

    const QString no;
    QTest::newRow("defaults") << no << no << no << no;
    QTest::newRow("base is the discovery prefix") << u"homeassistant"_s << no << no << u"overlap"_s;
    QTest::newRow("discovery is the base") << no << u"velquor/hall"_s << no << u"overlap"_s;
    QTest::newRow("base under discovery") << u"ha/velquor"_s << u"ha"_s << no << u"overlap"_s;
    QTest::newRow("discovery under base") << u"site"_s << u"site/ha"_s << no << u"overlap"_s;
    QTest::newRow("a common start is no overlap") << u"hall"_s << u"hall2"_s << no << no;
    QTest::newRow("birth under base") << u"site"_s << no << u"site/status"_s << u"lies under"_s;
    QTest::newRow("birth elsewhere") << no << u"ha"_s << u"ha/status"_s << no;
    QTest::newRow("birth with a wildcard") << no << no << u"ha/#"_s << u"cannot be a topic"_s;
    QTest::newRow("no birth check with discovery off")
        << u"site"_s << u"off"_s << u"site/status"_s << no;
}

void tst_Mqtt::topicsThatOverlapAreRefused()
{
    QFETCH(QString, topic);
    QFETCH(QString, discovery);
    QFETCH(QString, birth);
    QFETCH(QString, error);
    MqttSources sources;
    sources.url = u"mqtt://broker"_s;
    sources.id = u"hall"_s;
    sources.topic = topic;
    sources.discovery = discovery;
    sources.birthTopic = birth;
    const MqttChoice choice = readMqttSettings(sources);
    QVERIFY2(error.isEmpty() ? choice.error.isEmpty() : choice.error.contains(error),
             qPrintable(choice.error));
    QCOMPARE(choice.settings.has_value(), error.isEmpty());
    if (choice.settings && !discovery.isEmpty() && discovery != u"off")
        QCOMPARE(choice.settings->birthTopic, birth.isEmpty() ? u"homeassistant/status"_s : birth);
}

void tst_Mqtt::commands_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("retained");
    QTest::addColumn<QByteArray>("command"); // the control line it stands for, or empty
    QTest::addColumn<QString>("warning");    // part of the warning, when ignored

    const QByteArray none;
    QTest::newRow("route IN<k>") << u"output/2/route/set"_s << QByteArray("IN3") << false
                                 << QByteArray("route 2 3") << QString();
    QTest::newRow("route k") << u"output/4/route/set"_s << QByteArray("1") << false
                             << QByteArray("route 4 1") << QString();
    QTest::newRow("route by name") << u"output/1/route/set"_s << QByteArray("camera") << false
                                   << QByteArray("route 1 2") << QString();
    QTest::newRow("mode") << u"mode/set"_s << QByteArray("wall") << false << QByteArray("mode wall")
                          << QString();
    QTest::newRow("resolution caption") << u"resolution/set"_s << QByteArray("1080P@60") << false
                                        << QByteArray("resolution 1") << QString();
    QTest::newRow("wall by name") << u"wall/set"_s << QByteArray("Camera") << false
                                  << QByteArray("wall 2") << QString();
    QTest::newRow("preset") << u"preset/set"_s << QByteArray("lecture") << false
                            << QByteArray("preset recall Lecture") << QString();
    QTest::newRow("update") << u"update/set"_s << QByteArray("PRESS") << false
                            << QByteArray("update") << QString();
    QTest::newRow("control line") << u"command"_s << QByteArray("route 1 2") << false << none
                                  << QString();
    QTest::newRow("no such input") << u"output/2/route/set"_s << QByteArray("IN5") << false << none
                                   << u"\"IN5\" is none of IN1, Camera, IN3, IN4"_s;
    QTest::newRow("no such output") << u"output/5/route/set"_s << QByteArray("IN1") << false << none
                                    << u"no such command topic"_s;
    QTest::newRow("full-width output number") << u"output/\uFF11/route/set"_s << QByteArray("IN1")
                                              << false << none << u"no such command topic"_s;
    QTest::newRow("no such preset")
        << u"preset/set"_s << QByteArray("Gone") << false << none << u"none of Lecture"_s;
    QTest::newRow("retained") << u"output/2/route/set"_s << QByteArray("IN3") << true << none
                              << u"retained"_s;
    QTest::newRow("retained control line")
        << u"command"_s << QByteArray("route 1 2") << true << none << u"retained"_s;
    QTest::newRow("too long") << u"mode/set"_s << QByteArray(257, 'w') << false << none
                              << u"257 bytes, more than 256"_s;
    QTest::newRow("not UTF-8") << u"output/1/route/set"_s << QByteArray("IN\xff") << false << none
                               << u"not UTF-8"_s;
}

void tst_Mqtt::commands()
{
    QFETCH(QString, topic);
    QFETCH(QByteArray, payload);
    QFETCH(bool, retained);
    QFETCH(QByteArray, command);
    QFETCH(QString, warning);

    const mqtt::TopicCommand read = mqtt::readCommand(base, (base + u'/' + topic).toUtf8(), payload,
                                                      retained, namedState(), {u"Lecture"_s});
    QVERIFY2(warning.isEmpty() ? read.warning.isEmpty() : read.warning.contains(warning),
             qPrintable(read.warning));
    if (!warning.isEmpty()) {
        QVERIFY(!read.command && !read.line);
    } else if (command.isEmpty()) {
        QCOMPARE(read.line, std::optional<QByteArray>(payload));
    } else {
        QVERIFY(read.command);
        QCOMPARE(controlCommandText(*read.command),
                 controlCommandText(parseControlCommand(command).command));
    }
}

void tst_Mqtt::discoveryConfigsAreCompleteAndStatesAreOptions_data()
{
    QTest::addColumn<PanelState>("state");
    QTest::addColumn<QStringList>("presets");

    QTest::newRow("nothing shown yet") << PanelState() << QStringList();
    PanelState shown = namedState();
    shown.connected = true;
    shown.mode = 1;
    shown.wall = 2;
    shown.resolution = 8;
    shown.outputs[0] = {PanelState::Colour::Green, 2, u"Projector"_s};
    shown.outputs[3] = {PanelState::Colour::Red, 4, {}};
    shown.preset = u"Lecture"_s;
    QTest::newRow("names, routes, a preset") << shown << QStringList{u"Lecture"_s, u"Show"_s};
    PanelState matrix = shown;
    matrix.mode = 0;
    matrix.preset.clear();
    QTest::newRow("matrix mode, presets, none active") << matrix << QStringList{u"Lecture"_s};
}

void tst_Mqtt::discoveryConfigsAreCompleteAndStatesAreOptions()
{
    QFETCH(PanelState, state);
    QFETCH(QStringList, presets);
    MqttSettings settings;
    settings.id = u"panel-test"_s;
    settings.base = base;
    settings.discovery = u"homeassistant"_s;

    std::map<QByteArray, QByteArray> states;
    for (const mqtt::Publication &p : mqtt::statePublications(base, state, panelStateJson(state)))
        states[p.topic] = p.payload;
    QSet<QString> uniqueIds;
    int configs = 0;
    for (const mqtt::Publication &config : mqtt::discoveryConfigs(settings, state, presets)) {
        const QStringList levels = QString::fromUtf8(config.topic).split(u'/');
        QCOMPARE(levels.size(), 5);
        QCOMPARE(levels[0], u"homeassistant"_s);
        QCOMPARE(levels[2], settings.id);
        QCOMPARE(levels[4], u"config"_s);
        const QString component = levels[1];
        if (config.payload.isEmpty()) { // removed: only the preset select, without presets
            QCOMPARE(levels[3], u"preset"_s);
            QVERIFY(presets.isEmpty());
            continue;
        }
        ++configs;
        QJsonParseError error{};
        const QJsonObject json = QJsonDocument::fromJson(config.payload, &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
        for (const char *key : {"name", "unique_id", "device", "availability"})
            QVERIFY2(json.contains(QLatin1String(key)), key);
        QVERIFY(!uniqueIds.contains(json[u"unique_id"].toString()));
        uniqueIds.insert(json[u"unique_id"].toString());
        const QJsonObject device = json[u"device"].toObject();
        QCOMPARE(device[u"identifiers"].toArray(), QJsonArray{settings.id});
        QCOMPARE(device[u"model"].toString(), u"4x4 HDMI matrix (RS-232)"_s);
        QCOMPARE(device[u"sw_version"].toString(), QStringLiteral(VELQUOR_VERSION));
        QVERIFY(!device[u"name"].toString().isEmpty());
        QCOMPARE(json[u"availability_mode"].toString(), u"all"_s);
        QStringList availability;
        for (const QJsonValue &a : json[u"availability"].toArray())
            availability.append(a[u"topic"].toString());
        QStringList expected{base + u"/status"_s};
        if (component != u"binary_sensor")
            expected.append(base + u"/link"_s);
        // A select that cannot act in the mode shown is unavailable, not refused.
        const QString object = levels[3];
        const bool wall = object == u"wall";
        if (wall || object.startsWith(u"output"))
            expected.append(base + (wall ? u"/wall/available"_s : u"/routes/available"_s));
        QCOMPARE(availability, expected);
        if (expected.size() == 3) {
            const bool modeAllows = state.mode < 0 || (state.mode == 1) == wall;
            QCOMPARE(states.at(expected.last().toUtf8()),
                     modeAllows ? QByteArray("online") : QByteArray("offline"));
        }
        QCOMPARE(json[u"o"][u"sw"].toString(), QStringLiteral(VELQUOR_VERSION));

        if (component == u"select") {
            const QStringList options = json[u"options"].toVariant().toStringList();
            QVERIFY(!options.isEmpty());
            const QString stateTopic = json[u"state_topic"].toString();
            QCOMPARE(json[u"command_topic"].toString(), stateTopic + u"/set"_s);
            const QString shownNow = QString::fromUtf8(states.at(stateTopic.toUtf8()));
            QVERIFY2(shownNow == u"None"_s || options.contains(shownNow), qPrintable(shownNow));
        } else if (component == u"button") {
            QCOMPARE(json[u"command_topic"].toString(), base + u"/update/set"_s);
        } else {
            QCOMPARE(component, u"binary_sensor"_s);
            QCOMPARE(json[u"state_topic"].toString(), base + u"/link"_s);
            QCOMPARE(json[u"payload_on"].toString(), u"online"_s);
            QCOMPARE(json[u"entity_category"].toString(), u"diagnostic"_s);
            QCOMPARE(QByteArray(states.at(topicOf("link"))),
                     state.connected ? QByteArray("online") : QByteArray("offline"));
        }
    }
    // Four outputs, mode, resolution, wall, preset (while there are presets), update, link.
    QCOMPARE(configs, presets.isEmpty() ? 9 : 10);
}

void tst_Mqtt::cleanup()
{
    m_surface.reset();
    m_window.reset();
    m_warnings.reset();
    m_broker.reset();
    m_dir.reset();
}

void tst_Mqtt::startPanel(const QByteArray &settings)
{
    if (!m_dir) {
        m_dir = std::make_unique<ScratchDir>();
        m_broker = std::make_unique<MosquittoBroker>(m_dir->path());
        QVERIFY2(m_broker->start(), m_broker->log().constData());
    }
    WindowOnLine::Options options;
    options.adapter = true;
    options.settings = settings;
    m_window = std::make_unique<WindowOnLine>(options);
    m_window->start();
    MqttSettings mqtt;
    mqtt.host = u"127.0.0.1"_s;
    mqtt.port = m_broker->port();
    mqtt.id = u"panel-test"_s;
    mqtt.base = base;
    mqtt.discovery = u"homeassistant"_s;
    m_surface = std::make_unique<MqttSurface>(m_window->control(), mqtt);
    m_warnings = std::make_unique<QSignalSpy>(m_surface.get(), &MqttSurface::warning);
    QSignalSpy republished(m_surface.get(), &MqttSurface::republished);
    QString why;
    QVERIFY2(m_surface->start(&why), qPrintable(why));
    QVERIFY(republished.wait(5000));
}

void tst_Mqtt::routeSetSwitchesAndTheReportIsRetained()
{
    startPanel();
    Observer ha(m_broker->port(), {base + u"/output/2/#"_s, base + u"/link"_s});
    QTRY_COMPARE(ha.last(topicOf("link")), QByteArray("online"));
    QCOMPARE(ha.last(topicOf("output/2/reported")), QByteArray()); // nothing known yet
    ha.client().publish(topicOf("output/2/route/set"), "IN3", false);
    QCOMPARE(m_window->sent(5), QByteArray::fromHex("0555191277"));

    m_window->device().write("s22\r\n"); // the device: output 2 shows IN3
    QTRY_COMPARE(ha.last(topicOf("output/2/reported")), QByteArray("on")); // its report
    QCOMPARE(ha.last(topicOf("output/2/route")), QByteArray("IN3"));
    Observer later(m_broker->port(), {base + u"/#"_s}); // comes later: the broker keeps it
    QTRY_COMPARE(later.last(topicOf("output/2/route")), QByteArray("IN3"));
    QCOMPARE(later.last(topicOf("output/2/reported")), QByteArray("on"));
    for (const Received &message : std::as_const(later.messages))
        QVERIFY2(message.retained, message.topic.constData());
    QVERIFY(later.last(topicOf("state")).contains(R"("output":2,"route":3)"));
    QCOMPARE(m_warnings->size(), 0);
}

void tst_Mqtt::staleAndBadCommandsSendNothing()
{
    m_dir = std::make_unique<ScratchDir>();
    m_broker = std::make_unique<MosquittoBroker>(m_dir->path());
    QVERIFY(m_broker->start());
    {
        // Left retained on the broker by someone, before the panel connects.
        Observer junk(m_broker->port(), {});
        junk.client().publish(topicOf("output/1/route/set"), "IN2", true);
        junk.client().publish(topicOf("command"), "route all 4", true);
    }
    Observer broker(m_broker->port(), {base + u"/#"_s});
    QTRY_COMPARE(broker.messages.size(), 2); // the orderly end took both to the broker
    startPanel();
    QTRY_COMPARE(m_warnings->size(), 2);
    Observer ha(m_broker->port(), {});
    ha.client().publish(topicOf("output/1/route/set"), "IN7", false);
    ha.client().publish(topicOf("resolution/set"), QByteArray(300, '1'), false);
    ha.client().publish(topicOf("mode/set"), "m\xe4trix", false);
    ha.client().publish(topicOf("output/9/route/set"), "IN1", false);
    QTRY_COMPARE(m_warnings->size(), 6);
    QCOMPARE(m_window->device().readFor(200), QByteArray());
    for (const QList<QVariant> &warning : std::as_const(*m_warnings))
        QVERIFY(!warning.first().toString().contains(u'\n'));
}

// What the broker kept from the last run is not overwritten with "unknown" at start: the panel
// knows nothing of the device until it reports.
void tst_Mqtt::retainedStateStaysUntilTheDeviceReports()
{
    m_dir = std::make_unique<ScratchDir>();
    m_broker = std::make_unique<MosquittoBroker>(m_dir->path());
    QVERIFY(m_broker->start());
    {
        Observer lastRun(m_broker->port(), {});
        lastRun.client().publish(topicOf("output/1/route"), "IN4", true);
        lastRun.client().publish(topicOf("output/1/reported"), "on", true);
    }
    Observer broker(m_broker->port(), {base + u"/#"_s});
    QTRY_COMPARE(broker.messages.size(), 2);
    startPanel();
    Observer ha(m_broker->port(), {base + u"/output/1/#"_s, base + u"/mode"_s});
    QTRY_COMPARE(ha.last(topicOf("output/1/route")), QByteArray("IN4"));
    QCOMPARE(ha.last(topicOf("output/1/reported")), QByteArray("on"));
    QCOMPARE(ha.last(topicOf("mode")), QByteArray());

    m_window->device().write("s10\r\n"); // output 1 shows IN1; nothing else reported
    QTRY_COMPARE(ha.last(topicOf("output/1/route")), QByteArray("IN1"));
    QTRY_COMPARE(ha.last(topicOf("mode")), QByteArray("None"));
}

void tst_Mqtt::brokerRestartAndHomeAssistantBringARepublish()
{
    startPanel();
    QSignalSpy republished(m_surface.get(), &MqttSurface::republished);
    m_broker->stop();
    QVERIFY(m_broker->start()); // it kept nothing: what it holds now was published again
    QVERIFY(republished.wait(15000));
    Observer ha(m_broker->port(), {u"homeassistant/#"_s, base + u"/status"_s});
    QTRY_COMPARE(ha.last(topicOf("status")), QByteArray("online"));
    QTRY_VERIFY(!ha.last("homeassistant/select/panel-test/output1/config").isEmpty());

    // Home Assistant started again and says so.
    ha.client().publish("homeassistant/status", "online", false);
    QVERIFY(republished.wait(5000));
    QCOMPARE(republished.size(), 2);
}

void tst_Mqtt::manyOnlinesBringFewRepublishes()
{
    startPanel();
    QSignalSpy republished(m_surface.get(), &MqttSurface::republished);
    Observer ha(m_broker->port(), {});
    constexpr int onlines = 300;
    for (int i = 0; i < onlines; ++i) // as fast as the broker takes them
        QVERIFY(QTest::qWaitFor(
            [&] { return ha.client().publish("homeassistant/status", "online", false); }));
    // Quiet once the last has come: no republish for half a second.
    QTRY_VERIFY(!republished.isEmpty());
    for (qsizetype seen = -1; seen != republished.size();) {
        seen = republished.size();
        QTest::qWait(500);
    }
    QVERIFY2(republished.size() < onlines / 10, qPrintable(QString::number(republished.size())));
    m_window->device().write("s22\r\n"); // and the state still follows the device
    Observer later(m_broker->port(), {base + u"/output/2/route"_s});
    QTRY_COMPARE(later.last(topicOf("output/2/route")), QByteArray("IN3"));
}

void tst_Mqtt::renameRepublishesConfigsFirstAndDeletedPresetsGo()
{
    startPanel("[presets]\npreset1=Lecture,1,2,3,4\n");
    m_window->device().write("s22\r\n");
    Observer ha(m_broker->port(), {u"homeassistant/#"_s, base + u"/#"_s});
    QTRY_COMPARE(ha.last(topicOf("output/2/route")), QByteArray("IN3"));
    const QByteArray presetConfig = "homeassistant/select/panel-test/preset/config";
    QTRY_VERIFY(ha.last(presetConfig).contains("Lecture"));
    ha.messages.clear();

    ControlCommand name = parseControlCommand("name in 3 Stage").command;
    QCOMPARE(m_window->control().execute(name).line(), QByteArray("ok"));
    QTRY_COMPARE(ha.last(topicOf("output/2/route")), QByteArray("Stage"));
    const qsizetype config = ha.indexOf("homeassistant/select/panel-test/output2/config", "Stage");
    QVERIFY(config >= 0);
    QVERIFY(config < ha.indexOf(topicOf("output/2/route"), "Stage"));

    QCOMPARE(
        m_window->control().execute(parseControlCommand("preset delete Lecture").command).line(),
        QByteArray("ok"));
    QTRY_VERIFY(ha.indexOf(presetConfig, "") >= 0);
    QCOMPARE(ha.last(presetConfig), QByteArray()); // removed: no presets, no options
    QCOMPARE(m_warnings->size(), 0);
}

void tst_Mqtt::killedPanelLeavesItsLastWill()
{
    m_dir = std::make_unique<ScratchDir>();
    m_broker = std::make_unique<MosquittoBroker>(m_dir->path());
    QVERIFY(m_broker->start());
    const QByteArray status =
        "velquor/" + defaultMqttId(QSysInfo::machineHostName()).toUtf8() + "/status";
    Observer ha(m_broker->port(), {QString::fromUtf8(status)});
    ProgramRun panel({u"--demo"_s, u"--headless"_s, u"--mqtt"_s, m_broker->url()}, m_dir->path(),
                     m_dir->path());
    QVERIFY(panel.start());
    QTRY_VERIFY2_WITH_TIMEOUT(ha.last(status) == "online", qPrintable(panel.standardError()),
                              10000);
    panel.endWith(SIGKILL);
    QTRY_COMPARE_WITH_TIMEOUT(ha.last(status), QByteArray("offline"), 10000);
}

void tst_Mqtt::headlessWithMqttOffEnds()
{
    ScratchDir dir;
    ProgramRun panel({u"--demo"_s, u"--headless"_s, u"--mqtt"_s, u"http://ha:s3cret@x"_s},
                     dir.path(), dir.path());
    QVERIFY(panel.start());
    QCOMPARE(panel.waitForExit(), 1);
    const QString said = panel.standardError();
    QVERIFY2(said.contains(u"nothing to drive the panel"_s), qPrintable(said));
    QVERIFY2(!said.contains(u"s3cret"_s), qPrintable(said));
}

void tst_Mqtt::wrongPasswordIsOneLineAndThePanelWorksOn()
{
    m_dir = std::make_unique<ScratchDir>();
    m_broker = std::make_unique<MosquittoBroker>(m_dir->path(), u"hall"_s, u"right"_s);
    QVERIFY(m_broker->start());
    // Port 0: the program takes a free one and names it, so that nobody can take it first.
    ProgramRun panel({u"--demo"_s, u"--headless"_s, u"--control"_s, u"0"_s, u"--mqtt"_s,
                      m_broker->url(u"hall"_s, u"wrong"_s)},
                     m_dir->path(), m_dir->path());
    QVERIFY(panel.start());
    QTRY_VERIFY_WITH_TIMEOUT(panel.standardError().contains(u"refused"_s), 10000);
    const QRegularExpression announced(u"control socket on 127\\.0\\.0\\.1:(\\d+)\n"_s);
    const QRegularExpressionMatch control = announced.match(panel.standardError());
    QVERIFY2(control.hasMatch(), qPrintable(panel.standardError()));
    ControlClient client(quint16(control.captured(1).toUInt()));
    QVERIFY(client.waitForConnected());
    QCOMPARE(client.ask("update"), QByteArray("ok"));
    QTRY_VERIFY(client.ask("state").contains(R"("mode":"matrix")"));
    const QStringList mqttLines = panel.standardError().split(u'\n').filter(u"MQTT"_s);
    QCOMPARE(mqttLines.size(), 2);
    QVERIFY2(mqttLines.first().contains(u"--mqtt holds the MQTT password"_s),
             qPrintable(mqttLines.first()));
    QVERIFY2(mqttLines.last().contains(u"MQTT is off: the broker refused"_s),
             qPrintable(mqttLines.last()));
    QVERIFY(!panel.standardError().contains(u"wrong"_s)); // the password
    QCOMPARE(panel.endWith(SIGTERM), 0);
}

void tst_Mqtt::tlsIsCheckedAgainstTheCaFile()
{
    m_dir = std::make_unique<ScratchDir>();
    m_broker = std::make_unique<MosquittoBroker>(m_dir->path());
    const QString ca = m_broker->useTls();
    QVERIFY(!ca.isEmpty());
    QVERIFY(m_broker->start());
    const QString url = u"mqtts://127.0.0.1:%1"_s.arg(m_broker->port());
    QVERIFY(QDir(m_dir->path()).mkpath(u"velquor"_s));
    QVERIFY(m_dir->write(u"velquor/velquor.conf"_s,
                         "[mqtt]\ncafile=" + ca.toUtf8() + "\nid=tls-test\n"));
    ProgramRun trusting({u"--demo"_s, u"--headless"_s, u"--mqtt"_s, url}, m_dir->path(),
                        m_dir->path());
    QVERIFY(trusting.start());
    QTRY_VERIFY_WITH_TIMEOUT(trusting.standardError().contains(u"MQTT connected"_s), 10000);

    // Without the file the system's store does not know the CA: one line, and no MQTT; with
    // nothing else to drive it the panel ends.
    const QString elsewhere = m_dir->path() + u"/elsewhere"_s;
    ProgramRun doubting({u"--demo"_s, u"--headless"_s, u"--mqtt"_s, url}, m_dir->path(), elsewhere);
    QVERIFY(doubting.start());
    QCOMPARE(doubting.waitForExit(), 1);
    QVERIFY2(doubting.standardError().contains(u"MQTT is off: no TLS"_s),
             qPrintable(doubting.standardError()));
    QCOMPARE(trusting.endWith(SIGTERM), 0);
}

QTEST_MAIN(tst_Mqtt)
#include "tst_mqtt.moc"
