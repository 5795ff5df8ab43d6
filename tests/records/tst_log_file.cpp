#include "RecordsTestSupport.h"
#include "records/LogFile.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace vemira;
using test::mode;

class LogFileTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void staysPrivateBoundedAndInOrder_data()
    {
        QTest::addColumn<int>("lines");
        QTest::newRow("fits in one file") << 5;
        QTest::newRow("rotated once") << 30;
        QTest::newRow("rotated past every kept file") << 400;
    }

    // Lines are 10 bytes ("ligne 0042" + newline = 11); each file holds at most 100 bytes.
    void staysPrivateBoundedAndInOrder()
    {
        QFETCH(int, lines);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("state/Brelian"));
        LogFile log(folder, 100, 2);
        for (int i = 0; i < lines; ++i)
            QVERIFY(!log.append(QStringLiteral("ligne %1").arg(i, 4, 10, QLatin1Char('0'))));

        qint64 total = 0;
        const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files);
        QVERIFY(files.size() <= 3);
        for (const QFileInfo& file : files) {
            QVERIFY2(file.size() <= 100, qPrintable(file.fileName()));
            QCOMPARE(mode(file.filePath()), 0600);
            total += file.size();
        }
        QCOMPARE(mode(folder), 0700);
        // The newest lines survive, oldest first, across the rotation.
        const QStringList last = log.lastLines(12);
        QCOMPARE(last.size(), std::min(lines, 12));
        QCOMPARE(last.last(), QStringLiteral("ligne %1").arg(lines - 1, 4, 10, QLatin1Char('0')));
        QCOMPARE(last.first(),
                 QStringLiteral("ligne %1").arg(lines - last.size(), 4, 10, QLatin1Char('0')));
        QVERIFY(total >= std::min<qint64>(lines * 11, 200));
    }

    void keysNeverReachTheDisk()
    {
        QTemporaryDir dir;
        LogFile log(dir.path());
        QVERIFY(!log.append(QStringLiteral("Clé refusée : sk-proj-AbCdEf0123456789xyz\n(401) "
                                           "Authorization: Bearer sk-AbCdEf0123456789xyz")));
        const QStringList lines = log.lastLines(5);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(!lines.first().contains(QStringLiteral("0123456789")), qPrintable(lines.first()));
        QVERIFY(lines.first().contains(QStringLiteral("(401)")));
    }
};

QTEST_GUILESS_MAIN(LogFileTest)
#include "tst_log_file.moc"
