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

using namespace Qt::StringLiterals;
using namespace vemira;
using test::SmtpTestServer;

namespace {

const QString kFrom = u"standard@plomberie-martin.fr"_s;
const QString kTo = u"gerant@plomberie-martin.fr"_s;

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
    record.caller = u"Élise Modèle-d’Aubigné · résidence « Les Lilas » — bât. C, "
                    u"appartement 4 ☎ 06 12 34 56 78"_s;
    record.kind = u"Appel téléphonique"_s;
    record.recordingFile = u"Appel-"_s + uuidText(record.id) + u".wav"_s;
    // A transcript line made only of a dot must not end the mail early.
    record.transcript.append(TranscriptLine::create(Speaker::caller(), u"."_s));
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
    auto parsed = parseMailServer(u" smtps://smtp.exemple.fr "_s);
    QVERIFY(parsed);
    QCOMPARE(parsed.value().port(), 465);
    QCOMPARE(mailSecurity(parsed.value()), MailSecurity::ImplicitTls);
    parsed = parseMailServer(u"SMTP://smtp.exemple.fr"_s);
    QVERIFY(parsed);
    QCOMPARE(parsed.value().port(), 587);
    // Leaving the computer in clear text is never allowed; a local relay may be plain.
    QCOMPARE(mailSecurity(parsed.value()), MailSecurity::StartTlsRequired);
    for (const char* local :
         {"smtp://127.0.0.1:25", "smtp://127.8.9.1", "smtp://[::1]:2525", "smtp://localhost"})
        QCOMPARE(mailSecurity(parseMailServer(QString::fromLatin1(local)).value()),
                 MailSecurity::StartTlsIfOffered);
    QCOMPARE(mailSecurity(parseMailServer(u"smtp://127.0.0.1.exemple.fr"_s).value()),
             MailSecurity::StartTlsRequired);

    QCOMPARE(parseMailServer(u"https://smtp.exemple.fr"_s).error().message(),
             u"L’adresse du serveur d’envoi « https://smtp.exemple.fr » n’est pas "
             u"valable : écrivez par exemple smtps://smtp.exemple.fr ou "
             u"smtp://smtp.exemple.fr:587."_s);
    QVERIFY(!parseMailServer(u"smtp.exemple.fr"_s));
    QVERIFY(!parseMailServer(u"smtps://"_s));
    const auto withPassword = parseMailServer(u"smtps://moi:secret@smtp.exemple.fr"_s);
    QVERIFY(!withPassword);
    QVERIFY(!withPassword.error().message().contains(u"secret"_s));

    Settings::Mail mail = mailSettings(u"smtps://smtp.exemple.fr"_s);
    QVERIFY(!checkMailSettings(mail));
    mail.to = u"gerant@exemple.fr\r\nBcc: tous@exemple.fr"_s;
    QCOMPARE(checkMailSettings(mail)->message(),
             u"L’adresse du destinataire « gerant@exemple.fr\r\nBcc: "
             u"tous@exemple.fr » n’est pas une adresse e-mail valable."_s);
    for (const char* bad : {"gerant", "gerant@", "@exemple.fr", "a b@exemple.fr",
                            "<gerant@exemple.fr>", "gerant@exemple"})
        QVERIFY2(!isMailAddress(QString::fromLatin1(bad)), bad);
    QVERIFY(isMailAddress(u"jean.dupont+appels@plomberie-martin.fr"_s));
}

void MailTest::headlineComesFromTheMessage()
{
    CallRecord record = sampleCall();
    CallMessage message;
    message.identity = u"Jeanne Lévêque"_s;
    message.urgency = u"Urgent"_s;
    message.summary = u"Fuite sous l’évier, robinet fermé."_s;
    message.callback = u"06 12 34 56 78"_s;
    record.message = message;
    const MailContent mail = afterCallMail(record, mailSettings(u"smtps://smtp.exemple.fr"_s),
                                           QString(), QDateTime::currentDateTime());
    QCOMPARE(mail.subject, u"Vemira · Urgent · Jeanne Lévêque"_s);
    QVERIFY(mail.body.startsWith(
        u"Appelant : Jeanne Lévêque\nUrgence : Urgent\nRésumé : Fuite sous l’évier, robinet "
        u"fermé.\nRappel : 06 12 34 56 78\nEnregistrement : Appel-"_s));
    // A message without a name keeps the caller label; a line break cannot reach the header.
    message.identity.clear();
    message.urgency.clear();
    record.message = message;
    record.caller = u"Inconnu\r\nBcc: tous@exemple.fr"_s;
    QCOMPARE(afterCallSubject(callHeadline(record)),
             u"Vemira · Non précisé · Inconnu  Bcc: tous@exemple.fr"_s);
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
    QCOMPARE(outcome.serverReply, u"250 2.0.0 Message accepted"_s);

    const QJsonObject mail = server.mail(1);
    QVERIFY(!mail.isEmpty());
    QCOMPARE(mail.value(u"defects"_s).toArray().size(), 0);
    QCOMPARE(mail.value(u"subject"_s).toString(), u"Vemira · Non précisé · "_s + record.caller);
    QCOMPARE(mail.value(u"from"_s).toString(), u"Vemira <"_s + kFrom + QLatin1Char('>'));
    QCOMPARE(mail.value(u"to"_s).toString(), kTo);
    QCOMPARE(mail.value(u"mailFrom"_s).toString(), kFrom);
    QCOMPARE(mail.value(u"rcptTos"_s).toArray(), QJsonArray{kTo});
    QCOMPARE(mail.value(u"date"_s).toString(), u"Sat, 14 Mar 2026 09:42:07 +0100"_s);
    QCOMPARE(mail.value(u"mimeVersion"_s).toString(), u"1.0"_s);
    QVERIFY(mail.value(u"messageId"_s).toString().endsWith(u"@plomberie-martin.fr>"_s));
    QCOMPARE(mail.value(u"contentType"_s).toString(), u"text/plain"_s);
    QVERIFY(!mail.value(u"tls"_s).toBool()); // a plain loopback relay

    // The body as a mail client shows it: the headline, the recording's name, the document.
    QString body = mail.value(u"body"_s).toString();
    body.replace(u"\r\n"_s, u"\n"_s);
    if (body.endsWith(QLatin1Char('\n')))
        body.chop(1);
    QCOMPARE(body, u"Appelant : "_s + record.caller +
                       u"\nUrgence : Non précisé\nRésumé : Non précisé\n"
                       u"Rappel : Non précisé\nEnregistrement : "_s +
                       *record.recordingFile + u"\n\n"_s + transcriptDocument(record));
    QCOMPARE(mail.value(u"attachments"_s).toArray().size(), 0);
}

// The receptionist's own alerts go through the same account as the calls' e-mails.
void MailTest::alertReachesTheOwner()
{
    SmtpTestServer server;
    QVERIFY(server.started());
    QTemporaryDir dir;
    Settings settings(dir.filePath(u"settings.ini"_s));
    settings.setMail(mailSettings(server.url()));
    AfterCallNotices notices(SystemClock::instance(), settings, DataFolder(dir.path()), nullptr);
    const QString why = u"L’autorisation Accessibilité a été retirée."_s;
    const QString whatToDo = u"Réactivez le standard dans Vemira."_s;
    notices.alert(u"Vemira · Standard arrêté"_s, why, whatToDo);

    const QJsonObject mail = server.mail(1);
    QCOMPARE(mail.value(u"subject"_s).toString(), u"Vemira · Standard arrêté"_s);
    QCOMPARE(mail.value(u"to"_s).toString(), kTo);
    const QString body = mail.value(u"body"_s).toString();
    QVERIFY2(body.startsWith(why + u"\r\n\r\nQue faire : "_s + whatToDo), qPrintable(body));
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
    const QJsonArray files = server.mail(1).value(u"attachments"_s).toArray();
    QCOMPARE(files.size(), 1);
    QCOMPARE(files.at(0)[u"filename"_s].toString(), *record.recordingFile);
    QCOMPARE(files.at(0)[u"type"_s].toString(), u"audio/wav"_s);
    QCOMPARE(files.at(0)[u"size"_s].toInt(), 48000);
    QVERIFY(server.mail(1).value(u"body"_s).toString().contains(u" (joint à cet e-mail)"_s));

    // Without the preference the audio stays on the computer.
    settings.attachRecording = false;
    const MailContent named = afterCallMail(record, settings, path, QDateTime::currentDateTime());
    QVERIFY(named.attachments.isEmpty());
    // A recording that could not be kept says why.
    record.recordingFile.reset();
    record.recordingError = u"Enregistrement impossible : disque plein."_s;
    settings.attachRecording = true;
    QVERIFY(afterCallMail(record, settings, path, QDateTime::currentDateTime())
                .body.contains(u"\nEnregistrement : Enregistrement impossible : "
                               u"disque plein.\n"_s));
}

void MailTest::startTlsWithLoginAndTrustedCertificate()
{
    const auto options =
        SmtpTestServer::Options::withLogin(u"gerant"_s, u"mot de passe « long » ’"_s);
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
                 u"Le certificat du serveur d’envoi n’a pas pu être vérifié ("_s),
             qPrintable(outcome.error->message()));
    QVERIFY(!outcome.retryable);
    QCOMPARE(server.received(), 0);

    request.caFile = server.certificate();
    outcome = sendMail(request);
    QVERIFY2(!outcome.error, qPrintable(outcome.error->message()));
    const QJsonObject mail = server.mail(1);
    QVERIFY(mail.value(u"tls"_s).toBool());
    QCOMPARE(mail.value(u"login"_s).toString(), options.user);
    QCOMPARE(mail.value(u"subject"_s).toString(), u"Vemira · E-mail d’essai"_s);
}

void MailTest::implicitTls()
{
    SmtpTestServer::Options options;
    options.smtps = true;
    SmtpTestServer server(options);
    QVERIFY(server.started());
    Settings::Mail settings = mailSettings(server.url(u"smtps"_s));
    settings.caFile = server.certificate();
    const SmtpOutcome outcome =
        sendMail(requestFor(settings, testMail(settings, QDateTime::currentDateTime())));
    QVERIFY2(!outcome.error, qPrintable(outcome.error->message()));
    QVERIFY(server.mail(1).value(u"tls"_s).toBool());
}

void MailTest::refusedPasswordAndUnreachableServer()
{
    const auto options = SmtpTestServer::Options::withLogin(u"gerant"_s, u"le-bon"_s);
    SmtpTestServer server(options);
    QVERIFY(server.started());
    Settings::Mail settings = mailSettings(server.url());
    settings.user = options.user;
    settings.caFile = server.certificate();
    SmtpRequest request = requestFor(settings, testMail(settings, QDateTime::currentDateTime()));
    request.password = u"le-mauvais"_s;
    SmtpOutcome outcome = sendMail(request);
    QVERIFY(outcome.error);
    QCOMPARE(outcome.error->message(),
             u"Le serveur d’envoi a refusé l’identifiant ou le mot de passe. "
             u"Réponse du serveur : « 535 5.7.8 Authentication credentials "
             u"invalid »."_s);
    QVERIFY(!outcome.retryable); // the same password will not work better later
    QVERIFY(!outcome.error->message().contains(request.password));
    QCOMPARE(server.received(), 0);

    const int port = test::freeLoopbackPort();
    request.server = u"smtp://127.0.0.1:"_s + QString::number(port);
    outcome = sendMail(request);
    QVERIFY(outcome.error);
    QCOMPARE(outcome.error->message(),
             u"Le serveur d’envoi 127.0.0.1:%1 est injoignable. Vérifiez son "
             u"adresse, son port et la connexion Internet."_s.arg(port));
    QVERIFY(outcome.retryable);
}

void MailTest::queueKeepsMailsForDaysAndAcrossRestarts()
{
    ManualClock clock;
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"Courriels"_s);
    const int port = test::freeLoopbackPort();
    const Settings::Mail settings = mailSettings(u"smtp://127.0.0.1:"_s + QString::number(port));
    const auto maker = [&]() -> Result<SmtpRequest> { return requestFor(settings, {}); };
    QStringList log;
    const auto message = encodeMail(testMail(settings, clock.now()));
    {
        MailQueue queue(clock, folder, maker);
        queue.setLog([&log](const QString& line) { log.append(line); });
        QVERIFY(!queue.add(message, u"de l’appel 1A2B3C4D"_s));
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
    while (log.last().contains(u" nouvel essai dans "_s)) {
        QCOMPARE(MailQueue::waitingIn(folder), 1);
        const QStringList wait =
            log.last().section(u" nouvel essai dans "_s, 1).section(u' ', 0, 1).split(u' ');
        const double unit = wait[1] == u"h"_s ? 3600 : wait[1] == u"min"_s ? 60 : 1;
        waits.append(wait[0].toDouble() * unit);
        QVERIFY(waits.size() < 2 || waits.last() >= waits[waits.size() - 2]);
        const qsizetype before = log.size();
        clock.advance(waits.last());
        QTRY_VERIFY_WITH_TIMEOUT(log.size() > before, 15000);
    }
    QVERIFY2(log.last().startsWith(u"E-mail de l’appel 1A2B3C4D abandonné après "_s),
             qPrintable(log.last()));
    QVERIFY(first.secsTo(clock.now()) >= 3 * 24 * 3600);
    QVERIFY(waits.last() >= 3600 && waits.first() < 60);
    QCOMPARE(MailQueue::waitingIn(folder), 0);

    // Another one waits; the server is back and the owner asks for it now.
    QVERIFY(!queue.add(message, u"de l’appel 5E6F7A8B"_s));
    QTRY_COMPARE_WITH_TIMEOUT(queue.pending(), 1, 15000);
    SmtpTestServer::Options options;
    options.port = port;
    SmtpTestServer server(options);
    QVERIFY(server.started());
    queue.retryNow();
    QTRY_COMPARE_WITH_TIMEOUT(server.received(), 1, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(MailQueue::waitingIn(folder), 0, 15000);
    QCOMPARE(log.last(), u"E-mail de l’appel 5E6F7A8B envoyé à "_s + kTo);
    QCOMPARE(queue.pending(), 0);
}

void MailTest::senderTriesOnceAndLogsTheReason()
{
    ManualClock clock;
    QStringList log;
    std::optional<Status> away;
    std::optional<Status> refused;
    SmtpTestServer::Options options;
    options.user = u"gerant"_s;
    options.password = u"le-bon"_s;
    SmtpTestServer server(options);
    QVERIFY(server.started());
    const int deadPort = test::freeLoopbackPort();
    MailSender sender;
    sender.setLog([&log](const QString& line) { log.append(line); });

    // The trial mail answers at once: no retry, whether the server is away or refuses.
    Settings::Mail unreachable = mailSettings(u"smtp://127.0.0.1:"_s + QString::number(deadPort));
    sender.send(requestFor(unreachable, testMail(unreachable, clock.now())), u"d’essai"_s,
                [&away](const Status& status) { away = status; });
    Settings::Mail wrong = mailSettings(server.url());
    wrong.user = options.user;
    SmtpRequest bad = requestFor(wrong, testMail(wrong, clock.now()));
    bad.password = u"faux"_s;
    sender.send(bad, u"de l’appel BBBB0002"_s,
                [&refused](const Status& status) { refused = status; });

    QTRY_VERIFY_WITH_TIMEOUT(away.has_value() && refused.has_value(), 15000);
    QVERIFY(*away);
    QVERIFY(*refused);
    QVERIFY(log.contains(u"E-mail de l’appel BBBB0002 non envoyé : "_s + (*refused)->message()));
    QCOMPARE(sender.pending(), 0);
    QCOMPARE(clock.pendingTasks(), 0);
    QCOMPARE(server.received(), 0);
}

QTEST_GUILESS_MAIN(MailTest)
#include "tst_mail.moc"
