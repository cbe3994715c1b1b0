#include "core/common/classify.h"
#include "core/sites/loginpage.h"
#include "core/sites/siterules.h"
#include "testenv.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

QByteArray cardsRules(const QString &hosts, const QString &name = QStringLiteral("Cards"))
{
    return QStringLiteral(R"({"format": 1, "name": "%1", "hosts": %2,
        "papers": {"item": "article", "link": "h3 a"},
        "fileAddress": {"pattern": "/abs/", "replacement": "/pdf/"},
        "nextPage": {"rel": "next"}})")
        .arg(name, hosts)
        .toUtf8();
}

// The cards rules with another file-address pattern and replacement.
QByteArray addressRules(const QString &pattern, const QString &replacement)
{
    QJsonObject root = QJsonDocument::fromJson(cardsRules(QStringLiteral("[\"a.org\"]"))).object();
    root.insert(QStringLiteral("fileAddress"), QJsonObject{{QStringLiteral("pattern"), pattern},
                                                           {QStringLiteral("replacement"), replacement}});
    return QJsonDocument(root).toJson();
}

const QString kAbstract = QStringLiteral("^https?://[^/]+/abs/(\\d+)$"); // the whole link, its number kept

} // namespace

class TestSiteRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void builtInSiteKeepsTheProgramsOwnRules()
    {
        for (const char *file : {":/siterules/folionexus.json", ":/siterules/demo.json",
                                 ":/siterules/demo-cards.json", ":/siterules/demo-defs.json"}) {
            const SiteRulesRead read =
                readSiteRulesFile(QString::fromLatin1(file), SiteRules::Origin::BuiltIn);
            QVERIFY2(read.rules, qPrintable(read.error.message()));
        }
        const SiteRulesCatalog catalog;
        QCOMPARE(catalog.builtIn().size(), 4);
        const SiteRules &site = builtInSiteRules();
        QCOMPARE(site.origin, SiteRules::Origin::BuiltIn);
        QVERIFY(site.hosts.isEmpty());
        QCOMPARE(site.listTables, 1);
        QCOMPARE(site.fileAddress(QStringLiteral("http://site/paper/123")),
                 QStringLiteral("http://site/paper/123.pdf"));
        QCOMPARE(site.metadata, SiteRules::MetadataRule::Columns);
        QCOMPARE(site.nextLinkByText({"1", ">>", "> more", "  >  ", ">"}), 3);
        // The texts that mark a small answer as not a paper are those the transfers refuse.
        QCOMPARE(site.notPaperMarkers.size(), 11);
        for (const QString &marker : site.notPaperMarkers)
            QVERIFY2(!IsUsablePage(QStringLiteral("<html>") + marker.toLower()), qPrintable(marker));

        QVERIFY(site.marksNotPaper("<html><title>HTTP 404 未找到</title>"));
        QVERIFY(!site.marksNotPaper("%PDF-1.4"));
        QVERIFY(site.loginPageFor(QUrl("https://lit.example/search")).isEmpty());
        const SiteRules &cards = catalog.pick(QUrl("http://127.0.0.1:5/cards/search?q="));
        QCOMPARE(cards.loginPageFor(QUrl("http://127.0.0.1:5/cards/search?q=")),
                 QUrl("http://127.0.0.1:5/login"));
        QVERIFY(cards.marksNotPaper("<body><H1>请先登录</H1>"));

        // A replacement never makes anything but an http(s) address.
        SiteRules replace =
            *parseSiteRules(cardsRules(QStringLiteral("[]")), "x", SiteRules::Origin::GivenFile).rules;
        QCOMPARE(replace.fileAddress("https://h/abs/1/abs/2"), QStringLiteral("https://h/pdf/1/pdf/2"));
        QCOMPARE(replace.fileAddress("javascript:alert(1)"), QString());
        QCOMPARE(replace.fileAddress("file:///srv/abs/1"), QString());
    }

    void malformedFilesAreRefusedNamingFileAndField_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("field");
        QTest::addColumn<SiteRulesError::Reason>("reason");
        using R = SiteRulesError::Reason;
        const QByteArray good = cardsRules(QStringLiteral("[\"a.org\"]"));
        auto with = [&](const char *from, const char *to) {
            QByteArray b = good;
            return b.replace(from, to);
        };
        QTest::newRow("bad JSON") << QByteArray("{\"format\": 1,") << QString() << R::BadJson;
        QTest::newRow("not an object") << QByteArray("[1]") << QString() << R::BadJson;
        QTest::newRow("unknown version")
            << with("\"format\": 1", "\"format\": 3") << "format" << R::UnknownVersion;
        QTest::newRow("no version") << with("\"format\": 1,", "") << "format" << R::MissingField;
        QTest::newRow("hosts not a list") << with("[\"a.org\"]", "\"a.org\"") << "hosts" << R::WrongType;
        QTest::newRow("a host that is no host")
            << with("[\"a.org\"]", "[\"*.a/b\"]") << "hosts" << R::BadValue;
        QTest::newRow("item a number")
            << with("\"item\": \"article\"", "\"item\": 3") << "papers.item" << R::WrongType;
        QTest::newRow("no item") << with("\"item\": \"article\", ", "") << "papers.item" << R::MissingField;
        QTest::newRow("invalid regex")
            << with("\"/abs/\"", "\"(abs\"") << "fileAddress.pattern" << R::BadRegex;
        QTest::newRow("replacement to a script") << with("\"/pdf/\"", "\"javascript:alert(1)//\"")
                                                 << "fileAddress.replacement" << R::NotHttpAddress;
        QTest::newRow("anchored replacement without http")
            << with("\"/abs/\"", "\"^https?://\"") << "fileAddress.replacement" << R::NotHttpAddress;
        QTest::newRow("two next-page rules")
            << with("{\"rel\": \"next\"}", "{\"rel\": \"next\", \"text\": \">\"}") << "nextPage"
            << R::BadValue;
        QTest::newRow("field list of texts")
            << with("\"nextPage\"", "\"metadata\": {\"fields\": [\".a\"]}, \"nextPage\"")
            << "metadata.fields[0]" << R::WrongType;
        QTest::newRow("login page of another scheme")
            << with("\"nextPage\"", "\"login\": {\"page\": \"ftp://a.org/\"}, \"nextPage\"") << "login.page"
            << R::NotHttpAddress;
    }

    void malformedFilesAreRefusedNamingFileAndField()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, field);
        QFETCH(SiteRulesError::Reason, reason);
        const SiteRulesRead read =
            parseSiteRules(json, QStringLiteral("/rules/a.json"), SiteRules::Origin::UserFolder);
        QVERIFY(!read.rules);
        QCOMPARE(read.error.field, field);
        QCOMPARE(read.error.reason, reason);
        QVERIFY(read.error.message().contains(QStringLiteral("/rules/a.json")));
        QVERIFY(read.error.message().contains(field));
    }

    // A JSON slip is placed by line and column, counted in characters, and told in the user's words; a
    // built-in file is named as such, never by its resource path.
    void jsonSlipsAreToldByLineAndColumn()
    {
        const QByteArray json = "{\n  \"format\": 1,\n  \"名称\": \"甲\" \"hosts\": []\n}";
        const SiteRulesRead read =
            parseSiteRules(json, QStringLiteral("/rules/a.json"), SiteRules::Origin::UserFolder);
        QVERIFY(!read.rules);
        QCOMPARE(read.error.reason, SiteRulesError::Reason::BadJson);
        QCOMPARE(read.error.detail, QStringLiteral("第 3 行第 14 列：缺少逗号或“}”"));
        const QString cut =
            parseSiteRules("{\"format\": 1,", QStringLiteral("/r.json"), SiteRules::Origin::UserFolder)
                .error.detail;
        QVERIFY2(cut.startsWith(QStringLiteral("第 1 行第 ")), qPrintable(cut));
        const QString builtIn =
            parseSiteRules("[1]", QStringLiteral(":/siterules/demo.json"), SiteRules::Origin::BuiltIn)
                .error.message();
        QVERIFY2(builtIn.contains(QStringLiteral("内置规则 demo.json")), qPrintable(builtIn));
        QVERIFY(!builtIn.contains(QStringLiteral(":/")));
    }

    // A replacement is judged by the address it gives, read as the transfer reads it: a ":" after the
    // scheme belongs to a host, a port, a user name or the query, never to a scheme of its own.
    void replacementsAreJudgedByTheAddressTheyGive_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("address"); // what https://lit.example/abs/42 becomes; empty: refused
        QTest::addColumn<int>("port");
        const QString query = QStringLiteral("/abs/(\\d+)$");
        auto row = [&](const char *name, const QString &pattern, const char *replacement, const char *address,
                       int port = -1) {
            QTest::newRow(name) << pattern << QString::fromUtf8(replacement) << QString::fromUtf8(address)
                                << port;
        };
        row("a host name and a port", kAbstract, "http://localhost:8080/paper/\\1.pdf",
            "http://localhost:8080/paper/42.pdf", 8080);
        row("IPv4 and a port", kAbstract, "http://127.0.0.1:5000/paper/\\1.pdf",
            "http://127.0.0.1:5000/paper/42.pdf", 5000);
        row("bracketed IPv6 and a port", kAbstract, "http://[fe80::a1b2]:8080/p/\\1.pdf",
            "http://[fe80::a1b2]:8080/p/42.pdf", 8080);
        row("a user name and password", kAbstract, "https://reader:s3cret@lit.example:8443/pdf/\\1",
            "https://reader:s3cret@lit.example:8443/pdf/42", 8443);
        row("an upper-case scheme", kAbstract, "HTTPS://LIT.EXAMPLE:444/pdf/\\1",
            "HTTPS://LIT.EXAMPLE:444/pdf/42", 444);
        row("the link's own site with a port", QStringLiteral("^(https?://[^/]+)/abs/(\\d+)$"),
            "\\1:8080/pdf/\\2.pdf", "https://lit.example:8080/pdf/42.pdf", 8080);
        row("an address in the query", query, "/fetch?from=http://mirror:81/\\1.pdf",
            "https://lit.example/fetch?from=http://mirror:81/42.pdf");
        row("a script", kAbstract, "javascript:open('\\1')", "");
        row("a script in other letters", query, "JavaScript:void(\\1)", "");
        row("a local file", kAbstract, "file:///srv/papers/\\1.pdf", "");
        row("inline data", kAbstract, "data:text/html,<b>\\1</b>", "");
        row("another transfer protocol", kAbstract, "ftp://mirror.example:21/\\1.pdf", "");
        row("a host and port without a scheme", kAbstract, "localhost:8080/paper/\\1.pdf", "");
        row("a path where the address begins", kAbstract, "/paper/\\1.pdf", "");
        row("a network path where the address begins", kAbstract, "//mirror.example:81/\\1.pdf", "");
        // QString::replace knows no group 0: the text would stay as written.
        row("a group that the pattern lacks", QStringLiteral("^.*$"), "\\0.pdf", "");
    }

    void replacementsAreJudgedByTheAddressTheyGive()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, replacement);
        QFETCH(QString, address);
        QFETCH(int, port);
        const SiteRulesRead read = parseSiteRules(addressRules(pattern, replacement),
                                                  QStringLiteral("a.json"), SiteRules::Origin::GivenFile);
        if (address.isEmpty()) {
            QVERIFY2(!read.rules, "taken");
            QCOMPARE(read.error.field, QStringLiteral("fileAddress.replacement"));
            QCOMPARE(read.error.reason, SiteRulesError::Reason::NotHttpAddress);
            return;
        }
        QVERIFY2(read.rules, qPrintable(read.error.message()));
        const QString made = read.rules->fileAddress(QStringLiteral("https://lit.example/abs/42"));
        QCOMPARE(made, address);
        QCOMPARE(QUrl(made).port(), port);
    }

    void loginPagesAreToldFromOtherPages()
    {
        const SiteRules &site = builtInSiteRules();
        const QUrl somewhere("https://lit.example/paper/1");
        // A password field, in any letter case and quoting.
        for (const char *page :
             {"<form><input type=\"password\" name=p></form>", "<FORM><INPUT NAME=p TYPE=PASSWORD></FORM>",
              "<input name='p'\n  type = 'Password' />", "<input class=x type=password>"})
            QVERIFY2(LooksLikeLoginPage(page, somewhere, site), page);
        // A page that only speaks of passwords, or has another field, asks for no login.
        for (const char *page : {"<p>Forgot your password?</p><input type=text name=password>",
                                 "<input type=passwords>", "<a type=password>", "<title>请完成验证</title>"})
            QVERIFY2(!LooksLikeLoginPage(page, somewhere, site), page);

        // The login page that a site's rules name counts whatever it shows.
        const SiteRulesCatalog catalog;
        const SiteRules &cards = catalog.pick(QUrl("http://127.0.0.1:5/cards/search?q="));
        QVERIFY(LooksLikeLoginPage("<h1>x</h1>", QUrl("http://127.0.0.1:5/login?next=/p/1"), cards));
        QVERIFY(!LooksLikeLoginPage("<h1>x</h1>", QUrl("http://127.0.0.1:5/verify"), cards));
    }

    void rulesArePickedUserFirstByHostWithTheBuiltInSiteLast()
    {
        fntest::isolateUserFolders();
        QTemporaryDir dir;
        fntest::writeFile(dir.filePath("a-local.json"), cardsRules(R"(["127.0.0.1"])", "Mine"));
        fntest::writeFile(dir.filePath("b-wild.json"), cardsRules(R"(["*.example.org"])", "Wild"));
        fntest::writeFile(dir.filePath("c-broken.json"), cardsRules(R"(["broken.org"])").replace("1,", "9,"));
        fntest::writeFile(dir.filePath("notes.txt"), "not rules");
        SiteRulesCatalog catalog;
        catalog.loadUserFolder(dir.path());
        QCOMPARE(catalog.user().size(), 2);
        QCOMPARE(catalog.refused().size(), 1);
        QVERIFY(catalog.refused().first().file.endsWith("c-broken.json"));

        auto picked = [&](const char *address) {
            return catalog.pick(QUrl(QString::fromLatin1(address))).name;
        };
        // A user's file wins over the built-in demo files for the same host, even over a longer path.
        QCOMPARE(picked("http://127.0.0.1:8080/search?q=x"), QStringLiteral("Mine"));
        QCOMPARE(picked("http://127.0.0.1:8080/cards/search"), QStringLiteral("Mine"));
        QCOMPARE(picked("https://journals.example.org/list"), QStringLiteral("Wild"));
        QCOMPARE(picked("https://example.org/list"), QStringLiteral("Wild"));
        // No rules for these: the built-in site's.
        QCOMPARE(picked("https://badexample.org/"), builtInSiteRules().name);
        QCOMPARE(picked("https://broken.org/"), builtInSiteRules().name);
        QCOMPARE(picked("about:blank"), builtInSiteRules().name);

        // Without a user file the built-in demo files split the demo site by path.
        const SiteRulesCatalog plain;
        QCOMPARE(plain.pick(QUrl("http://localhost:1/cards/search?q=")).pathPrefix,
                 QStringLiteral("/cards/"));
        QCOMPARE(plain.pick(QUrl("http://localhost:1/search?q=")).pathPrefix, QString());
        QVERIFY(plain.pick(QUrl("http://localhost:1/search?q=")).name != builtInSiteRules().name);

        // Rules given for a run come first; a broken given file is refused and changes nothing.
        QVERIFY(!catalog.addGivenFile(dir.filePath("c-broken.json")));
        QVERIFY(!catalog.addGivenFile(dir.filePath("missing.json")));
        QCOMPARE(catalog.refused().size(), 3);
        QCOMPARE(picked("https://example.org/list"), QStringLiteral("Wild"));
        QVERIFY(catalog.addGivenFile(dir.filePath("a-local.json")));
        QCOMPARE(picked("https://example.org/list"), QStringLiteral("Mine"));
    }
};

QTEST_GUILESS_MAIN(TestSiteRules)
#include "tst_siterules.moc"
