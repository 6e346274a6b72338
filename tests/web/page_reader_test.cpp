#include <gtest/gtest.h>

#include <random>

#include <QDir>
#include <QFile>

#include "support/conformance.h"
#include "web/page_decoder.h"
#include "web/page_reader.h"
#include "web/url_forms.h"

using namespace zentaro::web;
using zentaro::test::conformanceDir;

namespace {

FetchedPage fetched(const QByteArray& bytes, const QByteArray& contentType,
                    const QString& finalUrl = QStringLiteral("http://donor.example/page")) {
    FetchedPage page;
    page.requested = true;
    setPageBody(page, bytes, contentType);
    page.info.finalUrl = finalUrl;
    return page;
}

} // namespace

// Each row: the bytes of a page, its Content-Type, the encoding it is read in and where that came from.
TEST(PageDecoding, SniffsAsBrowsersDo) {
    const QByteArray cp1251 = "\xcf\xf0\xe8\xe2\xe5\xf2"; // "Привет"
    const QByteArray koi8 = "\xf0\xd2\xc9\xd7\xc5\xd4";   // "Привет"
    const QByteArray utf8 = "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82";
    const struct {
        QByteArray body;
        QByteArray contentType;
        QByteArray encoding;
        CharsetSource source;
    } rows[] = {
        {"\xEF\xBB\xBF" + utf8, "text/html; charset=windows-1251", "utf-8", CharsetSource::Bom},
        {"\xFF\xFE\x1F\x04\x40\x04", "text/html", "utf-16le", CharsetSource::Bom},
        {"\xFE\xFF\x04\x1F\x04\x40", "", "utf-16be", CharsetSource::Bom},
        {cp1251, "text/html; charset=\"CP1251\"", "windows-1251", CharsetSource::Header},
        {"<meta charset=koi8-r>" + koi8, "text/html; charset=bogus", "koi8-r", CharsetSource::Meta},
        {"<!-- <meta charset=koi8-r> --><meta charset=windows-1251>" + cp1251, "", "windows-1251",
         CharsetSource::Meta},
        {"<meta http-equiv=Content-Type content='text/html; charset=koi8-r'>" + koi8, "", "koi8-r",
         CharsetSource::Meta},
        {"<meta content='text/html; charset=koi8-r'>" + cp1251, "", "windows-1251", CharsetSource::Fallback},
        {"<meta charset=utf-16>" + utf8, "", "utf-8", CharsetSource::Meta},
        {"<meta charset=cp866>x", "", "ibm866", CharsetSource::Meta},
        {utf8, "", "utf-8", CharsetSource::Fallback},
        {cp1251, "text/html", "windows-1251", CharsetSource::Fallback},
    };
    for (const auto& r : rows) {
        const DecodedPage d = decodePage(r.body, r.contentType);
        EXPECT_EQ(d.encoding, r.encoding) << r.body.toHex().toStdString();
        EXPECT_EQ(d.source, r.source) << r.body.toHex().toStdString();
        if (!r.body.contains("cp866")) {
            EXPECT_TRUE(d.text.contains(QStringLiteral("Пр"))) << d.text.toStdString();
        }
    }
}

// A declaration beyond the pre-scan (after 4 KB of script) decodes a guessed page again, once.
TEST(PageDecoding, ALaterMetaDecodesAGuessedPageAgain) {
    const QByteArray body = "<script>" + QByteArray(4096, 'x') + "</script><meta charset=koi8-r>" +
                            QByteArray("<a href='http://donor.example/\xf0\xd2\xc9'>\xf0\xd2\xc9</a>");
    const FetchedPage page = fetched(body, "text/html");
    const PageScan scan = pageScanOf(page);
    EXPECT_EQ(scan.encoding, "koi8-r");
    EXPECT_EQ(scan.charsetSource, CharsetSource::Meta);
    ASSERT_EQ(scan.links.size(), 1u);
    EXPECT_EQ(scan.links[0].text, QStringLiteral("При"));
    EXPECT_TRUE(anchorPresence(scan, QStringLiteral("donor.example/при"), {}).found);
    // A declared charset is not overruled by one further down.
    const PageScan declared = pageScanOf(fetched(body, "text/html; charset=windows-1251"));
    EXPECT_EQ(declared.encoding, "windows-1251");
}

// Hostile bytes: the sniffing ends on any input, and a page read from them keeps its bounds.
TEST(PageDecoding, RandomBytesAroundDeclarationsEnd) {
    const QList<QByteArray> pieces = {"<meta",     " charset=", "'",    "\"",
                                      "koi8-r",    "utf-16",    ">",    "<!--",
                                      "-->",       "<",         "/",    "http-equiv=content-type",
                                      " content=", ";",         "=",    "\xEF\xBB\xBF",
                                      "\xFF\xFE",  "\xD0",      "\x80", " "};
    std::mt19937 rng(5);
    for (int round = 0; round < 2000; ++round) {
        QByteArray body;
        for (int i = int(rng() % 40); i > 0; --i)
            body += pieces[int(rng() % pieces.size())];
        const DecodedPage d =
            decodePage(body, rng() % 2 ? QByteArray("text/html; charset=") + body.left(12) : QByteArray());
        ASSERT_FALSE(d.encoding.isEmpty());
        ASSERT_LE(d.text.size(), body.size());
        const PageScan scan = pageScanOf(fetched(body, QByteArray()));
        ASSERT_LE(int(scan.links.size()), scan.linkElements);
    }
}

// The html5lib encoding tests: the encoding a page is read in, windows-1252 (the suite's default) where ours
// is a guess.
TEST(PageDecoding, Html5libEncodingSuite) {
    const QString dir = conformanceDir();
    if (dir.isEmpty()) GTEST_SKIP() << zentaro::test::kNoConformanceSuite;
    int run = 0, passed = 0;
    QStringList failures;
    for (const QString& name :
         {QStringLiteral("tests1.dat"), QStringLiteral("tests2.dat"), QStringLiteral("test-yahoo-jp.dat")}) {
        QFile f(dir + QStringLiteral("/encoding/") + name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray all = f.readAll();
        for (const QByteArray& chunk : all.split('\0')) {
            qsizetype at = 0;
            while ((at = chunk.indexOf("#data\n", at)) >= 0) {
                const qsizetype enc = chunk.indexOf("\n#encoding\n", at);
                if (enc < 0) break;
                const QByteArray data = chunk.mid(at + 6, enc - at - 6);
                const qsizetype end = chunk.indexOf('\n', enc + 11);
                const QByteArray expected = encodingForLabel(chunk.mid(enc + 11, end - enc - 11));
                // The whole page as read: a byte order mark, the pre-scan, or a declaration further down.
                const PageScan scan = pageScanOf(fetched(data, QByteArray()));
                const QByteArray got = scan.charsetSource == CharsetSource::Fallback
                                           ? QByteArray("windows-1252")
                                           : scan.encoding;
                ++run;
                if (got == expected)
                    ++passed;
                else
                    failures << QString::fromUtf8(data.left(120)) + QStringLiteral(" -> ") +
                                    QString::fromLatin1(got);
                at = enc;
            }
        }
    }
    std::cout << "html5lib encoding tests: " << run << " run, " << passed << " passed\n";
    EXPECT_GT(run, 0);
    EXPECT_EQ(passed, run) << failures.join(QLatin1Char('\n')).toStdString();
}

// Each row: a page fragment on http://donor.example/dir/page, an anchor address, and the verdict.
TEST(PagePresence, LinksAsAReaderSeesThem) {
    const struct {
        const char* page;
        const char* anchor;
        bool found;
        bool nofollow;
    } rows[] = {
        // False "present" of a textual scan.
        {"<!-- <a href=http://project.example/>x</a> -->", "project.example", false, false},
        {"<script>var s = '<a href=\"http://project.example/\">x</a>';</script>", "project.example", false,
         false},
        {"<style>/* <a href=http://project.example/> */</style>", "project.example", false, false},
        {"<template><a href=http://project.example/>x</a></template>", "project.example", false, false},
        {"<iframe srcdoc=\"<a href=http://project.example/>x</a>\"></iframe>", "project.example", false,
         false},
        {"<a href=/x title=http://project.example/>http://project.example/</a>", "project.example", false,
         false},
        {"<a data-href=http://project.example/ onclick=\"go('http://project.example/')\">x</a>",
         "project.example", false, false},
        {"<a name=http://project.example/>x</a>", "project.example", false, false},
        {"<a href=\"javascript:location='http://project.example/'\">x</a>", "project.example", false, false},
        {"<a href=mailto:a@project.example>x</a>", "project.example", false, false},
        {"<a href=/go?url=http://project.example/>x</a>", "project.example", false, false},
        {"<a href=http://project.example@evil.example/>x</a>", "project.example", false, false},
        {"<a href=http://project.example:8080/>x</a>", "project.example", false, false},
        {"<a href=http://project.example.evil.example/>x</a>", "project.example", false, false},
        {"<a href=http://project.example/pages>x</a>", "project.example/page", false, false},
        {"<a href=https://project.example/>x</a>", "http://project.example", false, false},
        // False "missing" of a textual scan.
        {"<a\nhref=http://project.example/>x</a>", "project.example", true, false},
        {"<a\thref=http://project.example/>x</a >", "project.example", true, false},
        {"<a href=http://project.example/>x", "project.example", true, false},
        {"<p>text <a href='http://project.example/'", "project.example", false, false},
        {"<a href='http://project.example/'>", "project.example", true, false},
        {"<map><area href=http://project.example/ alt=x></map>", "project.example", true, false},
        {"<base href=http://project.example/><a href=page>x</a>", "project.example/page", true, false},
        {"<a href=\"http://project.example/?a=1&amp;b=2\">x</a>", "project.example/?a=1&b=2", true, false},
        {"<a href=\"http://project.example/&#x43f;\">x</a>", "project.example/п", true, false},
        {"<a href=http://project.example/%D0%BF%D1%83%D1%82%D1%8C>x</a>", "project.example/путь", true,
         false},
        {"<a href=http://project.example/путь>x</a>", "project.example/%D0%BF%D1%83%D1%82%D1%8C", true,
         false},
        {"<a href=//project.example/>x</a>", "http://project.example", true, false},
        {"<a href=http://xn--e1afmkfd.xn--p1ai/>x</a>", "пример.рф", true, false},
        {"<a href=http://пример.рф/>x</a>", "http://xn--e1afmkfd.xn--p1ai/", true, false},
        {"<A HREF=http://site.example/page>x</A> more", "Site.Example/Page/", true, false},
        {"<a href=http://project.example/page?x=1>x</a>", "project.example/page", true, false},
        {"<a href=http://project.example/page#top>x</a>", "project.example/page", true, false},
        {"<a href=http://www.project.example/>x</a>", "project.example", true, false},
        {"<a href=http://project.example/a>x</a>", " project.example/a ", true, false},
        {"<a href=http://project.example/>x</a>", "", false, false},
        // rel words.
        {"<a href=http://project.example/ rel=\"nofollow noopener\">x</a>", "project.example", true, true},
        {"<a href=http://project.example/ rel=sponsored>x</a>", "project.example", true, true},
        {"<a href=http://project.example/ data-related=1 class=nofollow-icon data-type=ugc-free>x</a>",
         "project.example", true, false},
        {"<a href=http://project.example/ title='a > b' rel=nofollow>x</a>", "project.example", true, true},
        {"<!-- <a href=http://project.example/>old</a> --><a href=http://project.example/ rel=ugc>x</a>",
         "project.example", true, true},
        {"<a href=http://project.example/ rel=nofollow>x</a><a href=http://project.example/>y</a>",
         "project.example", true, false},
        {"<meta name=robots content='noindex, nofollow'><a href=http://project.example/>x</a>",
         "project.example", true, true},
        {"<meta name=YANDEX content=none><a href=http://project.example/>x</a>", "project.example", true,
         true},
        {"<meta name=googlebot-news content=nofollow><a href=http://project.example/>x</a>",
         "project.example", true, false},
        {"<!-- <meta name=robots content=nofollow> --><a href=http://project.example/>x</a>",
         "project.example", true, false},
    };
    for (const auto& r : rows) {
        const PageScan scan =
            readPage(QString::fromUtf8(r.page), QStringLiteral("http://donor.example/dir/page"));
        const AnchorPresence p = anchorPresence(scan, QString::fromUtf8(r.anchor), {});
        EXPECT_EQ(p.found, r.found) << r.page << "  /  " << r.anchor;
        EXPECT_EQ(p.nofollow, r.nofollow) << r.page << "  /  " << r.anchor;
    }
}

// What each link keeps as evidence, and the redirect-through link noted apart.
TEST(PagePresence, KeepsTheLinkAsFoundAndNotesRedirectLinks) {
    const PageScan scan =
        readPage(QStringLiteral("<p><a class=x\n href='/go?url=http://project.example/'>Иди <b>"
                                "туда</b>\n</a><a href=http://project.example/ rel='UGC'>"),
                 QStringLiteral("https://donor.example/"));
    ASSERT_EQ(scan.links.size(), 2u);
    EXPECT_EQ(scan.links[0].text, QStringLiteral("Иди туда"));
    EXPECT_EQ(scan.links[0].tag, QStringLiteral("<a class=x\n href='/go?url=http://project.example/'>"));
    EXPECT_EQ(scan.links[0].address, QStringLiteral("https://donor.example/go?url=http://project.example/"));
    EXPECT_EQ(scan.links[1].rel, QStringList{QStringLiteral("ugc")});
    EXPECT_EQ(scan.linkElements, 2);
    const AnchorPresence p = anchorPresence(scan, QStringLiteral("https://project.example"), {});
    EXPECT_FALSE(p.found);
    EXPECT_TRUE(p.throughRedirect);
}

// Plain addresses are worked out without the URL parser: they come out as the parser gives them.
TEST(PagePresence, PlainAddressesAreKeyedAsTheUrlParserKeysThem) {
    const QString base = QStringLiteral("https://Donor.Example:8443/dir/page?x=1");
    for (const char* href :
         {"/a/b?c=D#E", "http://X.example", "https://x.example/p?q=1&r=2", "/a/./b", "http://x.example:8080/",
          "/%D0%BF", "HTTP://x.example/A", "/", "http://x.example?q", "page.html", "//x.example/p",
          "/p?u=http://y.example/z", "http://www.x.example/#f"}) {
        const PageScan scan =
            readPage(QStringLiteral("<a href='%1'>x</a>").arg(QString::fromLatin1(href)), base);
        ASSERT_EQ(scan.links.size(), 1u) << href;
        const QUrl parsed = QUrl(base).resolved(QUrl(QString::fromLatin1(href)));
        EXPECT_EQ(scan.links[0].key, linkKey(parsed)) << href;
        EXPECT_EQ(scan.links[0].scheme, parsed.scheme()) << href;
        EXPECT_EQ(scan.links[0].site, siteOfHost(parsed.host())) << href;
    }
}

// Each row: an X-Robots-Tag header and the page-wide words it gives.
TEST(PageRobots, HeaderWordsApplyToOurRobotsOnly) {
    const struct {
        const char* header;
        bool noindex;
        bool nofollow;
    } rows[] = {
        {"noindex", true, false},
        {"NOFOLLOW", false, true},
        {"none", true, true},
        {"googlebot: noindex, nofollow", true, true},
        {"otherbot: noindex, nofollow", false, false},
        {"googlebot-news: noindex", false, false},
        {"unavailable_after: 25 Jun 2010 15:00:00 PST, nofollow", false, true},
        {"yandex: none", true, true},
        {"", false, false},
        {"noarchive, nosnippet", false, false},
    };
    for (const auto& r : rows) {
        const RobotsWords w = robotsHeaderWords(r.header);
        EXPECT_EQ(w.noindex, r.noindex) << r.header;
        EXPECT_EQ(w.nofollow, r.nofollow) << r.header;
    }
}

// Each row: a page at its final address and its count of external links (-1 when it has no link element).
TEST(PageExternalLinks, CountsOtherSitesByTheFinalHost) {
    const struct {
        const char* page;
        const char* finalUrl;
        int count;
    } rows[] = {
        {"<a href=/b>1</a><a href=http://other.example/>2</a><a href=https://other.example/ "
         "rel=nofollow>3</a>"
         "<a href=http://blog.site.example/>4</a>",
         "http://site.example/a", 2},
        {"<a href=http://site.example/x>x</a>", "http://www.site.example/a", 0},
        {"<a href=http://site.example/x>x</a>", "http://user:pw@site.example:8080/a", 0},
        {"<a href=http://other.example/?from=site.example>x</a>", "http://site.example/", 1},
        {"<a href=http://notsite.example/>x</a>", "http://site.example/", 1},
        {"<a href=//other.example/>x</a><a\nhref=http://third.example/>y</a>", "https://site.example/", 2},
        {"<base href=http://other.example/><a href=x>x</a>", "http://site.example/", 1},
        {"<!-- <a href=http://other.example/> --><script>'<a href=http://other.example/>'</script><a "
         "href=/>x</a>",
         "http://site.example/", 0},
        {"<a href=http://пример.рф/>x</a>", "http://xn--e1afmkfd.xn--p1ai/", 0},
        {"<a href=http://other.example/>nofollow</a>", "http://site.example/", 1},
        {"<a name=top>x</a>", "http://site.example/", 0},
        {"no links at all <b>x</b>", "http://site.example/", -1},
    };
    for (const auto& r : rows) {
        const PageScan scan = readPage(QString::fromUtf8(r.page), QString::fromUtf8(r.finalUrl));
        EXPECT_EQ(scan.linkElements == 0 ? -1 : countExternalLinks(scan), r.count) << r.page;
    }
}

// Each row: a stored address and the address fetched for it.
TEST(FetchAddress, KeepsPathAndQueryAsStored) {
    const struct {
        const char* stored;
        const char* fetched;
    } rows[] = {
        {"  HTTP://Site.Example/Path/Page.HTML?ID=Ab  ", "http://site.example/Path/Page.HTML?ID=Ab"},
        {"Site.Example/Case?Q=A", "site.example/Case?Q=A"},
        {"https://User:PassWord@Site.Example:8080/X", "https://User:PassWord@site.example:8080/X"},
        {"http://Site.Example#Frag", "http://site.example#Frag"},
        {"", ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(fetchAddress(QString::fromUtf8(r.stored)), QString::fromUtf8(r.fetched)) << r.stored;
}

// Pages and anchors made of the hard pieces at random: the reader ends and its answers hold together.
TEST(PagePresence, RandomPiecesEndAndAgreeWithTheLinksKept) {
    const QStringList pieces = {"<a ",         "<a\n",   "href=",    "http://project.example/",
                                "/page",       " rel=",  "nofollow", ">",
                                "</a>",        "<!--",   "-->",      "<script>",
                                "</script>",   "<base ", "\"",       "'",
                                "&amp;",       "<",      " ",        "<template>",
                                "</template>", "<area ", "x"};
    std::mt19937 rng(11);
    for (int round = 0; round < 1000; ++round) {
        QString page;
        for (int i = int(rng() % 120); i > 0; --i)
            page += pieces[int(rng() % pieces.size())];
        const PageScan scan = readPage(page, QStringLiteral("http://donor.example/"));
        ASSERT_LE(int(scan.links.size()), scan.linkElements);
        const AnchorPresence p = anchorPresence(scan, QStringLiteral("project.example"), {});
        if (p.found) {
            ASSERT_TRUE(page.contains(u"project.example")) << page.toStdString();
        }
        ASSERT_LE(countExternalLinks(scan), int(scan.links.size()));
    }
}
