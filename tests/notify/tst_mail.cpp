#include "SmtpTestServer.h"
#include "core/Clock.h"
#include "notify/AfterCallMail.h"
#include "notify/AfterCallNotices.h"
#include "notify/MailAccount.h"
#include "notify/MailQueue.h"
#include "notify/MailSender.h"
#include "notify/SmtpTransport.h"
#include "records/TranscriptDocument.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

using namespace vemira;
using test::SmtpTestServer;

namespace {

const QString kFrom = QStringLiteral("standard@plomberie-martin.fr");
const QString kTo = QStringLiteral("gerant@plomberie-martin.fr");

Settings::Mail mailSettings(const QString& server)
{
    Settings::Mail mail;
    mail.server = server;
    mail.from = kFrom;
    mail.to = kTo;
    return mail;
}

CallRecord sampleCall()
{
    CallRecord record = makeDemoRecord(QDateTime(QDate(2026, 3, 14), QTime(9, 30)));
    // Long enough to need several encoded words, with the typographic signs the owner sees.
    record.caller = QStringLiteral("Élise Modèle-d’Aubigné · résidence « Les Lilas » — bât. C, "
                                   "appartement 4 ☎ 06 12 34 56 78");
    record.kind = QStringLiteral("Appel téléphonique");
    record.recordingFile = QStringLiteral("Appel-") + uuidText(record.id) + QStringLiteral(".wav");
    // A transcript line made only of a dot must not end the mail early.
    record.transcript.append(TranscriptLine::create(Speaker::caller(), QStringLiteral(".")));
    return record;
}

SmtpRequest requestFor(const Settings::Mail& settings, const MailContent& content)
{
    SmtpRequest request;
    request.server = settings.server;
    request.user = settings.user;
    request.caFile = settings.caFile;
    request.from = settings.from;
    request.to = settings.to;
    request.message = encodeMail(content);
    request.connectTimeoutSeconds = 5;
    request.transferTimeoutSeconds = 20;
    return request;
}

} // namespace

class MailTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void serverAddressesAndSecurity();
    void headlineComesFromTheMessage();
    void afterCallMailArrivesAsWritten();
    void recordingIsAttachedOnlyWhenAsked();
    void alertReachesTheOwner();
    void startTlsWithLoginAndTrustedCertificate();
    void implicitTls();
    void refusedPasswordAndUnreachableServer();
    void queueKeepsMailsForDaysAndAcrossRestarts();
    void senderTriesOnceAndLogsTheReason();
};

void MailTest::serverAddressesAndSecurity()
{
    auto parsed = parseMailServer(QStringLiteral(" smtps://smtp.exemple.fr "));
    QVERIFY(parsed);
    QCOMPARE(parsed.value().port(), 465);
    QCOMPARE(mailSecurity(parsed.value()), MailSecurity::ImplicitTls);
    parsed = parseMailServer(QStringLiteral("SMTP://smtp.exemple.fr"));
    QVERIFY(parsed);
    QCOMPARE(parsed.value().port(), 587);
    // Leaving the computer in clear text is never allowed; a local relay may be plain.
    QCOMPARE(mailSecurity(parsed.value()), MailSecurity::StartTlsRequired);
    for (const char* local :
         {"smtp://127.0.0.1:25", "smtp://127.8.9.1", "smtp://[::1]:2525", "smtp://localhost"})
        QCOMPARE(mailSecurity(parseMailServer(QString::fromLatin1(local)).value()),
                 MailSecurity::StartTlsIfOffered);
    QCOMPARE(mailSecurity(parseMailServer(QStringLiteral("smtp://127.0.0.1.exemple.fr")).value()),
             MailSecurity::StartTlsRequired);

    QCOMPARE(parseMailServer(QStringLiteral("https://smtp.exemple.fr")).error().message(),
             QStringLiteral("L’adresse du serveur d’envoi « https://smtp.exemple.fr » n’est pas "
                            "valable : écrivez par exemple smtps://smtp.exemple.fr ou "
                            "smtp://smtp.exemple.fr:587."));
    QVERIFY(!parseMailServer(QStringLiteral("smtp.exemple.fr")));
    QVERIFY(!parseMailServer(QStringLiteral("smtps://")));
    const auto withPassword = parseMailServer(QStringLiteral("smtps://moi:secret@smtp.exemple.fr"));
    QVERIFY(!withPassword);
    QVERIFY(!withPassword.error().message().contains(QStringLiteral("secret")));

    Settings::Mail mail = mailSettings(QStringLiteral("smtps://smtp.exemple.fr"));
    QVERIFY(!checkMailSettings(mail));
    mail.to = QStringLiteral("gerant@exemple.fr\r\nBcc: tous@exemple.fr");
    QCOMPARE(checkMailSettings(mail)->message(),
             QStringLiteral("L’adresse du destinataire « gerant@exemple.fr\r\nBcc: "
                            "tous@exemple.fr » n’est pas une adresse e-mail valable."));
    for (const char* bad : {"gerant", "gerant@", "@exemple.fr", "a b@exemple.fr",
                            "<gerant@exemple.fr>", "gerant@exemple"})
        QVERIFY2(!isMailAddress(QString::fromLatin1(bad)), bad);
    QVERIFY(isMailAddress(QStringLiteral("jean.dupont+appels@plomberie-martin.fr")));
}

void MailTest::headlineComesFromTheMessage()
{
    CallRecord record = sampleCall();
    CallMessage message;
    message.identity = QStringLiteral("Jeanne Lévêque");
    message.urgency = QStringLiteral("Urgent");
    message.summary = QStringLiteral("Fuite sous l’évier, robinet fermé.");
    message.callback = QStringLiteral("06 12 34 56 78");
    record.message = message;
    const MailContent mail =
        afterCallMail(record, mailSettings(QStringLiteral("smtps://smtp.exemple.fr")), QString(),
                      QDateTime::currentDateTime());
    QCOMPARE(mail.subject, QStringLiteral("Vemira · Urgent · Jeanne Lévêque"));
    QVERIFY(mail.body.startsWith(QStringLiteral(
        "Appelant : Jeanne Lévêque\nUrgence : Urgent\nRésumé : Fuite sous l’évier, robinet "
        "fermé.\nRappel : 06 12 34 56 78\nEnregistrement : Appel-")));
    // A message without a name keeps the caller label; a line break cannot reach the header.
    message.identity.clear();
    message.urgency.clear();
    record.message = message;
    record.caller = QStringLiteral("Inconnu\r\nBcc: tous@exemple.fr");
    QCOMPARE(afterCallSubject(callHeadline(record)),
             QStringLiteral("Vemira · Non précisé · Inconnu  Bcc: tous@exemple.fr"));
}

void MailTest::afterCallMailArrivesAsWritten()
{
    SmtpTestServer server;
    QVERIFY(server.started());
    const Settings::Mail settings = mailSettings(server.url());
    const CallRecord record = sampleCall();
    const QDateTime now(QDate(2026, 3, 14), QTime(9, 42, 7));
    const MailContent content = afterCallMail(record, settings, QString(), now);
    const SmtpOutcome outcome = sendMail(requestFor(settings, content));
    QVERIFY2(!outcome.error, qPrintable(outcome.error->message()));
    QCOMPARE(outcome.serverReply, QStringLiteral("250 2.0.0 Message accepted"));

    const QJsonObject mail = server.mail(1);
    QVERIFY(!mail.isEmpty());
    QCOMPARE(mail.value(QStringLiteral("defects")).toArray().size(), 0);
    QCOMPARE(mail.value(QStringLiteral("subject")).toString(),
             QStringLiteral("Vemira · Non précisé · ") + record.caller);
    QCOMPARE(mail.value(QStringLiteral("from")).toString(),
             QStringLiteral("Vemira <") + kFrom + QLatin1Char('>'));
    QCOMPARE(mail.value(QStringLiteral("to")).toString(), kTo);
    QCOMPARE(mail.value(QStringLiteral("mailFrom")).toString(), kFrom);
    QCOMPARE(mail.value(QStringLiteral("rcptTos")).toArray(), QJsonArray{kTo});
    QCOMPARE(mail.value(QStringLiteral("date")).toString(),
             QStringLiteral("Sat, 14 Mar 2026 09:42:07 +0100"));
    QCOMPARE(mail.value(QStringLiteral("mimeVersion")).toString(), QStringLiteral("1.0"));
    QVERIFY(mail.value(QStringLiteral("messageId"))
                .toString()
                .endsWith(QStringLiteral("@plomberie-martin.fr>")));
    QCOMPARE(mail.value(QStringLiteral("contentType")).toString(), QStringLiteral("text/plain"));
    QVERIFY(!mail.value(QStringLiteral("tls")).toBool()); // a plain loopback relay

    // The body as a mail client shows it: the headline, the recording's name, the document.
    QString body = mail.value(QStringLiteral("body")).toString();
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (body.endsWith(QLatin1Char('\n')))
        body.chop(1);
    QCOMPARE(body, QStringLiteral("Appelant : ") + record.caller +
                       QStringLiteral("\nUrgence : Non précisé\nRésumé : Non précisé\n"
                                      "Rappel : Non précisé\nEnregistrement : ") +
                       *record.recordingFile + QStringLiteral("\n\n") + transcriptDocument(record));
    QCOMPARE(mail.value(QStringLiteral("attachments")).toArray().size(), 0);
}

// The receptionist's own alerts go through the same account as the calls' e-mails.
void MailTest::alertReachesTheOwner()
{
    SmtpTestServer server;
    QVERIFY(server.started());
    QTemporaryDir dir;
    Settings settings(dir.filePath(QStringLiteral("settings.ini")));
    settings.setMail(mailSettings(server.url()));
    AfterCallNotices notices(SystemClock::instance(), settings, DataFolder(dir.path()), nullptr);
    const QString why = QStringLiteral("L’autorisation Accessibilité a été retirée.");
    const QString whatToDo = QStringLiteral("Réactivez le standard dans Vemira.");
    notices.alert(QStringLiteral("Vemira · Standard arrêté"), why, whatToDo);

    const QJsonObject mail = server.mail(1);
    QCOMPARE(mail.value(QStringLiteral("subject")).toString(),
             QStringLiteral("Vemira · Standard arrêté"));
    QCOMPARE(mail.value(QStringLiteral("to")).toString(), kTo);
    const QString body = mail.value(QStringLiteral("body")).toString();
    QVERIFY2(body.startsWith(why + QStringLiteral("\r\n\r\nQue faire : ") + whatToDo),
             qPrintable(body));
}

void MailTest::recordingIsAttachedOnlyWhenAsked()
{
    SmtpTestServer server;
    QVERIFY(server.started());
    QTemporaryDir dir;
    CallRecord record = sampleCall();
    const QString path = dir.filePath(*record.recordingFile);
    QFile wav(path);
    QVERIFY(wav.open(QIODevice::WriteOnly));
    wav.write(QByteArray(48000, '\x7f'));
    wav.close();

    Settings::Mail settings = mailSettings(server.url());
    settings.attachRecording = true;
    const MailContent attached =
        afterCallMail(record, settings, path, QDateTime::currentDateTime());
    QVERIFY(!sendMail(requestFor(settings, attached)).error);
    const QJsonArray files = server.mail(1).value(QStringLiteral("attachments")).toArray();
    QCOMPARE(files.size(), 1);
    QCOMPARE(files.at(0)[QStringLiteral("filename")].toString(), *record.recordingFile);
    QCOMPARE(files.at(0)[QStringLiteral("type")].toString(), QStringLiteral("audio/wav"));
    QCOMPARE(files.at(0)[QStringLiteral("size")].toInt(), 48000);
    QVERIFY(server.mail(1)
                .value(QStringLiteral("body"))
                .toString()
                .contains(QStringLiteral(" (joint à cet e-mail)")));

    // Without the preference the audio stays on the computer.
    settings.attachRecording = false;
    const MailContent named = afterCallMail(record, settings, path, QDateTime::currentDateTime());
    QVERIFY(named.attachments.isEmpty());
    // A recording that could not be kept says why.
    record.recordingFile.reset();
    record.recordingError = QStringLiteral("Enregistrement impossible : disque plein.");
    settings.attachRecording = true;
    QVERIFY(afterCallMail(record, settings, path, QDateTime::currentDateTime())
                .body.contains(QStringLiteral("\nEnregistrement : Enregistrement impossible : "
                                              "disque plein.\n")));
}

void MailTest::startTlsWithLoginAndTrustedCertificate()
{
    const auto options = SmtpTestServer::Options::withLogin(
        QStringLiteral("gerant"), QStringLiteral("mot de passe « long » ’"));
    SmtpTestServer server(options);
    QVERIFY(server.started());

    Settings::Mail settings = mailSettings(server.url());
    settings.user = options.user;
    SmtpRequest request = requestFor(settings, testMail(settings, QDateTime::currentDateTime()));
    request.password = options.password;

    // The self-signed certificate is refused until the owner names it.
    SmtpOutcome outcome = sendMail(request);
    QVERIFY(outcome.error);
    QVERIFY2(outcome.error->message().startsWith(
                 QStringLiteral("Le certificat du serveur d’envoi n’a pas pu être vérifié (")),
             qPrintable(outcome.error->message()));
    QVERIFY(!outcome.retryable);
    QCOMPARE(server.received(), 0);

    request.caFile = server.certificate();
    outcome = sendMail(request);
    QVERIFY2(!outcome.error, qPrintable(outcome.error->message()));
    const QJsonObject mail = server.mail(1);
    QVERIFY(mail.value(QStringLiteral("tls")).toBool());
    QCOMPARE(mail.value(QStringLiteral("login")).toString(), options.user);
    QCOMPARE(mail.value(QStringLiteral("subject")).toString(),
             QStringLiteral("Vemira · E-mail d’essai"));
}

void MailTest::implicitTls()
{
    SmtpTestServer::Options options;
    options.smtps = true;
    SmtpTestServer server(options);
    QVERIFY(server.started());
    Settings::Mail settings = mailSettings(server.url(QStringLiteral("smtps")));
    settings.caFile = server.certificate();
    const SmtpOutcome outcome =
        sendMail(requestFor(settings, testMail(settings, QDateTime::currentDateTime())));
    QVERIFY2(!outcome.error, qPrintable(outcome.error->message()));
    QVERIFY(server.mail(1).value(QStringLiteral("tls")).toBool());
}

void MailTest::refusedPasswordAndUnreachableServer()
{
    const auto options =
        SmtpTestServer::Options::withLogin(QStringLiteral("gerant"), QStringLiteral("le-bon"));
    SmtpTestServer server(options);
    QVERIFY(server.started());
    Settings::Mail settings = mailSettings(server.url());
    settings.user = options.user;
    settings.caFile = server.certificate();
    SmtpRequest request = requestFor(settings, testMail(settings, QDateTime::currentDateTime()));
    request.password = QStringLiteral("le-mauvais");
    SmtpOutcome outcome = sendMail(request);
    QVERIFY(outcome.error);
    QCOMPARE(outcome.error->message(),
             QStringLiteral("Le serveur d’envoi a refusé l’identifiant ou le mot de passe. "
                            "Réponse du serveur : « 535 5.7.8 Authentication credentials "
                            "invalid »."));
    QVERIFY(!outcome.retryable); // the same password will not work better later
    QVERIFY(!outcome.error->message().contains(request.password));
    QCOMPARE(server.received(), 0);

    const int port = test::freeLoopbackPort();
    request.server = QStringLiteral("smtp://127.0.0.1:") + QString::number(port);
    outcome = sendMail(request);
    QVERIFY(outcome.error);
    QCOMPARE(outcome.error->message(),
             QStringLiteral("Le serveur d’envoi 127.0.0.1:%1 est injoignable. Vérifiez son "
                            "adresse, son port et la connexion Internet.")
                 .arg(port));
    QVERIFY(outcome.retryable);
}

void MailTest::queueKeepsMailsForDaysAndAcrossRestarts()
{
    ManualClock clock;
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Courriels"));
    const int port = test::freeLoopbackPort();
    const Settings::Mail settings =
        mailSettings(QStringLiteral("smtp://127.0.0.1:") + QString::number(port));
    const auto maker = [&]() -> Result<SmtpRequest> { return requestFor(settings, {}); };
    QStringList log;
    const auto message = encodeMail(testMail(settings, clock.now()));
    {
        MailQueue queue(clock, folder, maker);
        queue.setLog([&log](const QString& line) { log.append(line); });
        QVERIFY(!queue.add(message, QStringLiteral("de l’appel 1A2B3C4D")));
        QTRY_COMPARE_WITH_TIMEOUT(log.size(), 1, 15000);
    }
    // On disk, owner-only, through a restart.
    QCOMPARE(MailQueue::waitingIn(folder), 1);
    const QFileInfo file(QDir(folder).entryInfoList(QDir::Files).value(0));
    QCOMPARE(file.permissions() & 0x7777, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ReadUser | QFileDevice::WriteUser);
    MailQueue queue(clock, folder, maker);
    queue.setLog([&log](const QString& line) { log.append(line); });
    queue.resume();

    // The server stays away: each wait is longer than the last (or as long), and the mail
    // waits on for three days before it is given up.
    const QDateTime first = clock.now();
    QList<double> waits;
    while (log.last().contains(QStringLiteral(" nouvel essai dans "))) {
        QCOMPARE(MailQueue::waitingIn(folder), 1);
        const QStringList wait = log.last()
                                     .section(QStringLiteral(" nouvel essai dans "), 1)
                                     .section(u' ', 0, 1)
                                     .split(u' ');
        const double unit = wait[1] == QStringLiteral("h")     ? 3600
                            : wait[1] == QStringLiteral("min") ? 60
                                                               : 1;
        waits.append(wait[0].toDouble() * unit);
        QVERIFY(waits.size() < 2 || waits.last() >= waits[waits.size() - 2]);
        const qsizetype before = log.size();
        clock.advance(waits.last());
        QTRY_VERIFY_WITH_TIMEOUT(log.size() > before, 15000);
    }
    QVERIFY2(log.last().startsWith(QStringLiteral("E-mail de l’appel 1A2B3C4D abandonné après ")),
             qPrintable(log.last()));
    QVERIFY(first.secsTo(clock.now()) >= 3 * 24 * 3600);
    QVERIFY(waits.last() >= 3600 && waits.first() < 60);
    QCOMPARE(MailQueue::waitingIn(folder), 0);

    // Another one waits; the server is back and the owner asks for it now.
    QVERIFY(!queue.add(message, QStringLiteral("de l’appel 5E6F7A8B")));
    QTRY_COMPARE_WITH_TIMEOUT(queue.pending(), 1, 15000);
    SmtpTestServer::Options options;
    options.port = port;
    SmtpTestServer server(options);
    QVERIFY(server.started());
    queue.retryNow();
    QTRY_COMPARE_WITH_TIMEOUT(server.received(), 1, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(MailQueue::waitingIn(folder), 0, 15000);
    QCOMPARE(log.last(), QStringLiteral("E-mail de l’appel 5E6F7A8B envoyé à ") + kTo);
    QCOMPARE(queue.pending(), 0);
}

void MailTest::senderTriesOnceAndLogsTheReason()
{
    ManualClock clock;
    QStringList log;
    std::optional<Status> away;
    std::optional<Status> refused;
    SmtpTestServer::Options options;
    options.user = QStringLiteral("gerant");
    options.password = QStringLiteral("le-bon");
    SmtpTestServer server(options);
    QVERIFY(server.started());
    const int deadPort = test::freeLoopbackPort();
    MailSender sender;
    sender.setLog([&log](const QString& line) { log.append(line); });

    // The trial mail answers at once: no retry, whether the server is away or refuses.
    Settings::Mail unreachable =
        mailSettings(QStringLiteral("smtp://127.0.0.1:") + QString::number(deadPort));
    sender.send(requestFor(unreachable, testMail(unreachable, clock.now())),
                QStringLiteral("d’essai"), [&away](const Status& status) { away = status; });
    Settings::Mail wrong = mailSettings(server.url());
    wrong.user = options.user;
    SmtpRequest bad = requestFor(wrong, testMail(wrong, clock.now()));
    bad.password = QStringLiteral("faux");
    sender.send(bad, QStringLiteral("de l’appel BBBB0002"),
                [&refused](const Status& status) { refused = status; });

    QTRY_VERIFY_WITH_TIMEOUT(away.has_value() && refused.has_value(), 15000);
    QVERIFY(*away);
    QVERIFY(*refused);
    QVERIFY(log.contains(QStringLiteral("E-mail de l’appel BBBB0002 non envoyé : ") +
                         (*refused)->message()));
    QCOMPARE(sender.pending(), 0);
    QCOMPARE(clock.pendingTasks(), 0);
    QCOMPARE(server.received(), 0);
}

QTEST_GUILESS_MAIN(MailTest)
#include "tst_mail.moc"
