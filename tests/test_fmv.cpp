// FMV documents: the writer's bytes, the header, the escaped texts and their readers, loading.
#include "CXmlTools.h"
#include "Cp1252.h"
#include "Errors.h"
#include "QtPrint.h"
#include "Regional.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Turns a UTF-8 literal into a QString, so that accented text in this source reaches the code
// under test as characters and not as bytes of some other encoding.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// A literal with its NUL bytes.
template <std::size_t N>
QByteArray Raw(const char (&s)[N])
{
    // N - 1 drops only the terminator that the array carries, and NUL bytes inside the literal are
    // kept. Raw("\0\x01\x02") gives three bytes, where building from a plain char pointer would
    // stop at the first NUL and give none.
    return QByteArray(s, N - 1);
}

// Holds the clock that the header's date reads at a fixed time for the object's life, and lets it
// go in the destructor. A test that returns early on a failed ASSERT therefore does not leave the
// fixed time behind for later tests.
class FixedClock {
public:
    explicit FixedClock(const QDateTime& t) { SetNowForTests(t); }
    ~FixedClock() { SetNowForTests(std::nullopt); }
};

// The bytes that saving the helper's document gives, taken in memory so that no file is needed.
QByteArray Saved(const TCXmlTools& x) { return x.Document()->SaveToBytes(); }

// The document after writing it out and reading it back.
std::unique_ptr<TXmlDocument> Reloaded(const TCXmlTools& x)
{
    // Writes the document out and parses the bytes again. The checks then see what a reader of the
    // written file would get, not the tree as it was built in memory.
    auto doc = std::make_unique<TXmlDocument>();
    doc->LoadFromBytes(Saved(x));
    return doc;
}

// The named child of `element`, or a null node when there is none. The node starts
// default-constructed, and FindChild leaves it null when the search fails, as the FindChild test
// checks.
TXmlNode Child(const TXmlNode& element, const char* name)
{
    TXmlNode c;
    TCXmlTools::FindChild(element, QString::fromLatin1(name), c);
    return c;
}

} // namespace

// ---- the writer ---------------------------------------------------------------------------------

TEST(FmvWriter, GoldenBytes)
{
    // The seconds are set to 30 yet the header shows "09:05": the date keeps the minute, with the
    // day first.
    FixedClock clock(QDateTime(QDate(2015, 2, 3), QTime(9, 5, 30)));
    TCXmlTools x;
    // The arguments are root name, type, description, mode, signature and format. The expected
    // bytes list the header's children in another order: type, format, signature, mode, date,
    // descriptif. The empty description becomes "pas de descriptif".
    x.WriteHeader("racine", "RUREDIVO", "", "SYNC", "SIG-01", "1");
    TXmlNode el = x.AddRootChild("element");
    // In an attribute, the apostrophe, the quote and <&> become entity references, and each
    // non-ASCII character becomes a numeric reference. The n2 attribute shows that an empty value
    // is still written as n2="".
    el.AddAttribute("nom", Q("l'été \"5\" <&>"));
    el.AddAttribute("n2", "");
    x.AddText(el, "libelle", Q("Tête d'œuf & <co> €"));
    // The CR LF pair sends this text into a CDATA section on its own line. Inside the section the
    // accented letter is a raw byte of the code page, not a reference, and the tab is kept as it
    // is.
    x.AddText(el, "texte", Q("ligne 1\r\nligne 2 é\t"));
    // Brackets also force CDATA, with escapes: [ becomes `(, ] becomes `) and the backquote
    // becomes `. so "a[b]`c" is stored as "a`(b`)`.c".
    x.AddText(el, "crochets", "a[b]`c");
    // An empty text gives the self-closing <vide/>.
    x.AddText(el, "vide", "");
    // A lone LF and a lone CR stay plain; only the CR LF pair asks for CDATA.
    x.AddText(el, "lf", "a\nb\rc");
    // A backquote with no bracket beside it stays plain and unescaped, which is why reading a
    // plain value must not undo escapes.
    x.AddText(el, "quote", "pas`.ici");
    x.AddInt(el, "ordre", -12);
    // The element gets a value and then a child. The expected bytes show only the child: a value
    // beside children is not written.
    TXmlNode mixed = x.AddChild(el, "mixte");
    mixed.SetValue(Q("non écrit"));
    x.AddInt(mixed, "n", 1);

    // Two spaces of indent per level and CR LF after every line. The prolog says iso-8859-1, yet €
    // and œ go out as &#x80; and &#x9c;, that is, as their byte in the code page and not as their
    // Unicode number.
    const QByteArray expected = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n"
                                "<racine>\r\n"
                                "  <type>RUREDIVO</type>\r\n"
                                "  <format>1</format>\r\n"
                                "  <signature>SIG-01</signature>\r\n"
                                "  <mode>SYNC</mode>\r\n"
                                "  <date>03/02/2015 09:05</date>\r\n"
                                "  <descriptif>pas de descriptif</descriptif>\r\n"
                                "  <element nom=\"l&apos;&#xe9;t&#xe9; &quot;5&quot; &lt;&amp;&gt;\" n2=\"\">\r\n"
                                "    <libelle>T&#xea;te d&apos;&#x9c;uf &amp; &lt;co&gt; &#x80;</libelle>\r\n"
                                "    <texte>\r\n"
                                "      <![CDATA[ligne 1\r\nligne 2 \xe9\t]]>\r\n"
                                "    </texte>\r\n"
                                "    <crochets>\r\n"
                                "      <![CDATA[a`(b`)`.c]]>\r\n"
                                "    </crochets>\r\n"
                                "    <vide/>\r\n"
                                "    <lf>a\nb\rc</lf>\r\n"
                                "    <quote>pas`.ici</quote>\r\n"
                                "    <ordre>-12</ordre>\r\n"
                                "    <mixte>\r\n"
                                "      <n>1</n>\r\n"
                                "    </mixte>\r\n"
                                "  </element>\r\n"
                                "</racine>\r\n";
    EXPECT_EQ(Shown(Saved(x)), Shown(expected));

    // Read back, the texts are those written; writing the loaded document gives the same bytes.
    TXmlDocument doc;
    // The golden bytes are loaded rather than x's document, so the reader is checked against the
    // file's text apart from the writer.
    doc.LoadFromBytes(expected);
    const TXmlNode e = Child(doc.Root(), "element");
    EXPECT_EQ(e.AttributeValue("nom"), Q("l'été \"5\" <&>"));
    EXPECT_EQ(TCXmlTools::ReadText(Child(e, "libelle")), Q("Tête d'œuf & <co> €"));
    EXPECT_EQ(TCXmlTools::ReadText(Child(e, "texte")), Q("ligne 1\r\nligne 2 é\t"));
    // ReadText takes the CDATA section and undoes its escapes, giving back the brackets and the
    // lone backquote.
    EXPECT_EQ(TCXmlTools::ReadText(Child(e, "crochets")), "a[b]`c");
    EXPECT_EQ(TCXmlTools::ReadText(Child(e, "vide")), "");
    EXPECT_EQ(TCXmlTools::ReadText(Child(e, "lf")), "a\nb\rc");
    EXPECT_EQ(TCXmlTools::ReadText(Child(e, "quote")), "pas`.ici");
    EXPECT_EQ(TCXmlTools::ReadInt(Child(e, "ordre")), -12);
    // Saving the loaded document gives the golden bytes again, so the reader keeps everything the
    // writer needs to rebuild the file.
    EXPECT_EQ(Shown(doc.SaveToBytes()), Shown(expected));
}

TEST(FmvWriter, CharactersOutsideTheCodePageAreWrittenAsQuestionMarks)
{
    TCXmlTools x;
    x.Root().AddChild("t").SetValue(Q("a\u4e2d😀b"));
    EXPECT_TRUE(Saved(x).contains("<t>a??b</t>"));
}

TEST(FmvWriter, NamesKeepTheirBytesAndCDataNeverEndsEarly)
{
    // A name is written raw (a reference is not allowed there); a CDATA text holding "]]>" is
    // split so that the section does not end in the middle.
    TCXmlTools x;
    // The name's accented letter is written as a raw byte (shown as \xe9 below), because a
    // character reference is not allowed in a name.
    TXmlNode c = x.Root().AddChild(Q("café"));
    // "]]>" inside CDATA is split between two sections: the first ends after "a]]" and the second
    // opens with ">b", so the text never closes the section early.
    c.AddCData("a]]>b");
    const QByteArray bytes = Saved(x);
    EXPECT_TRUE(bytes.contains("<caf\xe9>\r\n")) << Shown(bytes);
    EXPECT_TRUE(bytes.contains("<![CDATA[a]]]]><![CDATA[>b]]>")) << Shown(bytes);
    const auto doc = Reloaded(x);
    EXPECT_EQ(doc->Root().FirstChild().Name(), Q("café"));
    // After reloading, the split shows as two CDATA children: the first holds "a]]" and the ">b"
    // is in the next one.
    EXPECT_EQ(doc->Root().FirstChild().FirstChild().Value(), "a]]");
}

// ---- header -------------------------------------------------------------------------------------

TEST(FmvHeader, ChildrenInOrderWithTheirDefaults)
{
    struct Case {
        const char* name;
        QString description, signature;
        QStringList children;
        QString descriptif;
    };
    // The only difference between the two lists is that an empty signature leaves the signature
    // child out altogether.
    const QStringList all = {"type", "format", "signature", "mode", "date", "descriptif"};
    const QStringList noSignature = {"type", "format", "mode", "date", "descriptif"};
    const std::vector<Case> cases = {
        {"all_given", "Mon export", "BASE-1", all, "Mon export"},
        {"empty_signature_left_out", "Mon export", "", noSignature, "Mon export"},
        {"empty_description", "", "BASE-1", all, "pas de descriptif"},
        {"blank_description_kept", "   ", "BASE-1", all, "   "},
    };
    // With 59 seconds the date still reads 09:05: the seconds are dropped, not rounded up.
    FixedClock clock(QDateTime(QDate(2015, 2, 3), QTime(9, 5, 59)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TCXmlTools x;
        // Whatever the root held goes.
        x.Root().AddAttribute("old", "1");
        x.AddRootChild("old");
        // Each case runs with the format "53", and ReadInt below reads it back as the number 53.
        x.WriteHeader("racine", "VODOREZAVE", c.description, "SYNC", c.signature, "53");
        const auto doc = Reloaded(x);
        const TXmlNode root = doc->Root();
        EXPECT_EQ(root.Name(), "racine");
        EXPECT_EQ(root.AttributeCount(), 0);
        QStringList names;
        for (const TXmlNode& child : root.Children())
            names.append(child.Name());
        EXPECT_EQ(names, c.children);
        EXPECT_EQ(TCXmlTools::ReadText(Child(root, "type")), "VODOREZAVE");
        EXPECT_EQ(TCXmlTools::ReadInt(Child(root, "format")), 53);
        EXPECT_EQ(TCXmlTools::ReadText(Child(root, "mode")), "SYNC");
        EXPECT_EQ(Child(root, "date").Value(), "03/02/2015 09:05");
        // A blank description ("   ") is kept as it is; only an empty one is replaced by "pas de
        // descriptif".
        EXPECT_EQ(Child(root, "descriptif").Value(), c.descriptif);
        // With an empty signature there is no signature child to read, so the check is skipped.
        if (!c.signature.isEmpty()) {
            EXPECT_EQ(Child(root, "signature").Value(), c.signature);
        }
    }
}

TEST(FmvHeader, RootNameIsTheCallersAndWriteHeaderStartsAfresh)
{
    TCXmlTools x;
    // The first header uses another root name and type; the second call must replace both.
    x.WriteHeader("autre", "VAVUVEZ", "d", "RECREATE", "", "1");
    x.WriteHeader("racine", "RUREDIVO", "d", "SYNC", "", "1");
    EXPECT_EQ(x.Root().Name(), "racine");
    // Five children, not ten: the second call drops the first header's children, and with an empty
    // signature there is no signature child.
    EXPECT_EQ(x.Root().ChildCount(), 5);
    EXPECT_TRUE(Saved(x).startsWith("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<racine>\r\n  <type>RUREDIVO</type>\r\n"));
}

// ---- FindChild ----------------------------------------------------------------------------------

TEST(FmvFindChild, CaseInsensitiveLastMatchWinsNothingCreated)
{
    TXmlDocument doc;
    // TYPE and Type both match "type". The later one wins, so the value is "b". The accented name
    // is matched without regard to case as well.
    doc.LoadFromBytes("<racine><TYPE>a</TYPE><format>1</format><Type>b</Type><\xc9t\xe9>c</\xc9t\xe9></racine>");
    TXmlNode c;
    ASSERT_TRUE(TCXmlTools::FindChild(doc.Root(), "type", c));
    EXPECT_EQ(c.Value(), "b");
    ASSERT_TRUE(TCXmlTools::FindChild(doc.Root(), Q("éTÉ"), c));
    EXPECT_EQ(c.Value(), "c");
    // A failed search returns false and leaves c null, and it creates nothing: the root still has
    // its four children.
    EXPECT_FALSE(TCXmlTools::FindChild(doc.Root(), "signature", c));
    EXPECT_TRUE(c.IsNull());
    EXPECT_EQ(doc.Root().ChildCount(), 4);
}

// ---- AddText and ReadText -----------------------------------------------------------------------

TEST(FmvText, StoredPlainOrEscapedAndReadBack)
{
    struct Case {
        const char* name;
        QString text;
        bool cdata;
        // When cdata is true, `stored` is the text of the single CDATA child; otherwise it is the
        // element's plain value.
        QString stored; // the plain value or the CDATA text
        QString readBack;
    };
    // 255 characters stay plain and 256 go to CDATA: the length alone decides at this limit, with
    // no character that needs escaping.
    const QString s255(255, QLatin1Char('x'));
    const QString s256(256, QLatin1Char('x'));
    const QChar nul(0);
    // The CR LF pair forces CDATA but LF CR does not. "]]>" needs no split here, because escaping
    // the brackets gives "x`)`)>". Escaped text keeps old escape sequences by escaping their
    // backquotes: "[`(`)`.]" is stored as "`(`.(`.)`..`)". A trailing NUL is lost in CDATA but
    // kept in a plain value; an inner NUL survives both.
    const std::vector<Case> cases = {
        {"plain", Q("été"), false, Q("été"), Q("été")},
        {"length_255_plain", s255, false, s255, s255},
        {"length_256_escaped", s256, true, s256, s256},
        {"lone_lf_plain", "a\nb", false, "a\nb", "a\nb"},
        {"lone_cr_plain", "a\rb", false, "a\rb", "a\rb"},
        {"cr_lf_escaped", "a\r\nb", true, "a\r\nb", "a\r\nb"},
        {"lf_cr_plain", "a\n\rb", false, "a\n\rb", "a\n\rb"},
        {"brackets", "a[b]`c", true, "a`(b`)`.c", "a[b]`c"},
        {"cdata_end", "x]]>y", true, "x`)`)>y", "x]]>y"},
        {"opening_bracket_only", "[", true, "`(", "["},
        {"backquote_alone_plain", "a`(b", false, "a`(b", "a`(b"},
        {"escaped_sequences_survive", "[`(`)`.]", true, "`(`.(`.)`..`)", "[`(`)`.]"},
        {"trailing_nul_escaped_is_lost", QString("a[") + nul, true, "a`(", "a["},
        {"trailing_nul_plain_is_kept", QString("ab") + nul, false, QString("ab") + nul, QString("ab") + nul},
        {"inner_nul_escaped_is_kept", QString("[") + nul + "x", true, QString("`(") + nul + "x",
         QString("[") + nul + "x"},
        {"empty", "", false, "", ""},
        {"blanks_plain", "  ", false, "  ", "  "},
        {"euro_and_oe", Q("€œŸ"), false, Q("€œŸ"), Q("€œŸ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TCXmlTools x;
        TCXmlTools::AddText(x.Root(), "v", c.text);
        const auto doc = Reloaded(x);
        const TXmlNode v = doc->Root().FirstChild();
        // An escaped text leaves the element's own value empty and puts exactly one child, a CDATA
        // section, under it.
        if (c.cdata) {
            EXPECT_EQ(v.Value(), "");
            ASSERT_EQ(v.ChildCount(), 1);
            EXPECT_TRUE(v.FirstChild().IsCData());
            EXPECT_EQ(v.FirstChild().Value(), c.stored);
        } else {
            EXPECT_FALSE(v.HasChildren());
            EXPECT_EQ(v.Value(), c.stored);
        }
        // Whatever the storage, ReadText must return the readBack text.
        EXPECT_EQ(TCXmlTools::ReadText(v), c.readBack);
    }
}

TEST(FmvText, ReadTextOfLoadedShapes)
{
    struct Case {
        const char* name;
        QByteArray xml;
        QString text;
    };
    // A plain value keeps its backquotes as they are; only CDATA is unescaped. A non-blank value
    // wins over a CDATA child. A blank value gives way to CDATA but is returned when it stands
    // alone. A first child that is not CDATA gives an empty text, and a value after a child
    // element is still read. References are decoded, one outside the code page becomes '?', and an
    // undefined byte comes back as its own code.
    const std::vector<Case> cases = {
        {"empty_element", "<f2/>", ""},
        {"plain_keeps_backquotes", "<f>a`(b</f>", "a`(b"},
        {"cdata_indented", "<f>\r\n  <![CDATA[a`(b`)]]>\r\n</f>", "a[b]"},
        {"value_wins_over_cdata", "<f>x<![CDATA[y]]></f>", "x"},
        {"blank_value_then_cdata", "<f> <![CDATA[y]]></f>", "y"},
        {"blank_value_alone", "<f> \r\n </f>", " \r\n "},
        {"first_child_not_cdata", "<f><g>1</g><![CDATA[y]]></f>", ""},
        {"value_after_children", "<f><g/>z</f>", "z"},
        {"references", "<f>&#xe9;&#233;&#x80;&#x20AC;&amp;&lt;</f>", Q("éé€€&<")},
        {"outside_code_page", "<f>&#x4E2D;</f>", "?"},
        {"raw_latin1_bytes", "<f>\xe9\x80\x9c</f>", Q("é€œ")},
        {"undefined_byte", "<f>\x81</f>", QString(QChar(0x81))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TXmlDocument doc;
        doc.LoadFromBytes(c.xml);
        // The root element is <f> here, so ReadText is asked of it directly.
        EXPECT_EQ(TCXmlTools::ReadText(doc.Root()), c.text);
    }
}

TEST(FmvText, ControlBytesReadBackAsWritten)
{
    // A plain value is written with its control bytes as they are; reading gives them back, the
    // NUL byte included.
    QString text;
    // Bytes 0 to 31 without CR, so that no CR LF pair appears and the text stays a plain value.
    for (int c = 0; c < 32; ++c)
        if (c != '\r') // CR LF would need escaping
            text += QChar(c);
    TCXmlTools x;
    TCXmlTools::AddText(x.Root(), "v", text);
    const QByteArray bytes = Saved(x);
    // The NUL and the other control bytes go into the file as they are, with no references.
    EXPECT_TRUE(bytes.contains(QByteArray("<v>") + Raw("\0\x01\x02")));
    const auto doc = Reloaded(x);
    EXPECT_EQ(TCXmlTools::ReadText(doc->Root().FirstChild()), text);

    TXmlDocument raw;
    // The loader takes a raw NUL inside an attribute and inside text; Raw keeps those bytes in the
    // input.
    raw.LoadFromBytes(Raw("<r a=\"x\0y\"><f>\0</f></r>"));
    EXPECT_EQ(raw.Root().AttributeValue("a"), QString("x") + QChar(0) + "y");
    EXPECT_EQ(TCXmlTools::ReadText(raw.Root().FirstChild()), QString(QChar(0)));
}

TEST(FmvText, AttributeValuesKeepTheirTabsAndLineBreaks)
{
    TCXmlTools x;
    x.Root().AddAttribute("a", "x\ty\r\nz\nw");
    // The tab and line breaks of an attribute are written raw, not as &#9; or &#13;.
    EXPECT_TRUE(Saved(x).contains("<racine a=\"x\ty\r\nz\nw\"/>"));
    // Reading keeps them too: attribute whitespace is not normalised into spaces.
    EXPECT_EQ(Reloaded(x)->Root().AttributeValue("a"), "x\ty\r\nz\nw");
    TXmlDocument doc;
    // Numeric references in an attribute are decoded to the same characters.
    doc.LoadFromBytes("<r a='&#9;&#10;&#13;'/>");
    EXPECT_EQ(doc.Root().AttributeValue("a"), "\t\n\r");
}

// ---- ReadInt and ReadBool -----------------------------------------------------------------------

TEST(FmvInt, ReadIntAndReadBool)
{
    struct Case {
        const char* name;
        QByteArray value;
        int number;
        bool flag;
    };
    // Blanks and line breaks around the digits are ignored. Anything that is not a whole 32-bit
    // integer reads as 0: a decimal point, letters, an inner blank, or 2147483648, one past the
    // largest int. In these cases ReadBool is true exactly where ReadInt is non-zero.
    const std::vector<Case> cases = {
        {"blanks_around", " 12 ", 12, true},
        {"line_breaks_around", "\r\n 7\r\n", 7, true},
        {"minus_one", "-1", -1, true},
        {"one", "1", 1, true},
        {"zero", "0", 0, false},
        {"decimal_point", "1.5", 0, false},
        {"empty", "", 0, false},
        {"letters", "abc", 0, false},
        {"inner_blank", "1 2", 0, false},
        {"too_large", "2147483648", 0, false},
        {"smallest", "-2147483648", -2147483647 - 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TXmlDocument doc;
        doc.LoadFromBytes("<r><v>" + c.value + "</v></r>");
        const TXmlNode v = doc.Root().FirstChild();
        EXPECT_EQ(TCXmlTools::ReadInt(v), c.number);
        EXPECT_EQ(TCXmlTools::ReadBool(v), c.flag);
    }
    TCXmlTools x;
    // The smallest int is written -2147483647 - 1 because the literal 2147483648 does not fit an
    // int. AddInt returns the new node, so its value is read straight back.
    EXPECT_EQ(TCXmlTools::ReadInt(TCXmlTools::AddInt(x.Root(), "n", -2147483647 - 1)), -2147483647 - 1);
    EXPECT_TRUE(Saved(x).contains("<n>-2147483648</n>"));
}

// ---- loading and saving -------------------------------------------------------------------------

TEST(FmvDocument, LoadedPrologIsKept)
{
    struct Case {
        const char* name;
        QByteArray xml;
        QByteArray saved;
    };
    // The loaded prolog is written again with double quotes and a CR LF after it. A document
    // without one gets none, rather than the iso-8859-1 prolog that WriteHeader writes.
    const std::vector<Case> cases = {
        {"other_encoding", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><r/>",
         "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<r/>\r\n"},
        {"no_prolog", "<r/>", "<r/>\r\n"},
        {"standalone", "<?xml version='1.0' standalone='yes'?>\n<r>x</r>",
         "<?xml version=\"1.0\" standalone=\"yes\"?>\r\n<r>x</r>\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TXmlDocument doc;
        doc.LoadFromBytes(c.xml);
        EXPECT_EQ(Shown(doc.SaveToBytes()), Shown(c.saved));
    }
}

TEST(FmvDocument, LoadErrorsAreRaisedAndLeaveANewDocument)
{
    struct Case {
        const char* name;
        QByteArray xml;
        QString message;
    };
    const std::vector<Case> cases = {
        {"mismatch", "<r>\r\n<a>\xe9\xe9</b>\r\n</r>",
         Q("Le document n'est pas un document XML valide : balise fermante qui ne correspond pas à la balise "
           "ouverte (ligne 2).")},
        {"empty", "", Q("Le document n'est pas un document XML valide : aucun élément racine.")},
        {"unclosed", "<r>\n<a>\n</r>", Q("Le document n'est pas un document XML valide : balise fermante qui ne "
                                     "correspond pas à la balise ouverte (ligne 3).")},
        {"bad_attribute", "<r a=x/>", Q("Le document n'est pas un document XML valide : attribut incorrect (ligne 1).")},
        {"attributes_run_together", "<r a='1'b='2'/>",
         Q("Le document n'est pas un document XML valide : attribut incorrect (ligne 1).")},
        {"not_a_character", "<r>\n&#x110000;</r>",
         Q("Le document n'est pas un document XML valide : texte incorrect (ligne 2).")},
        {"cdata_outside_the_root", "<![CDATA[x]]><r/>",
         Q("Le document n'est pas un document XML valide : section CDATA incorrecte (ligne 1).")},
        {"internal_subset", "<!DOCTYPE r [<!ENTITY x 'y'>]><r/>",
         Q("Le document n'est pas un document XML valide : déclaration de type de document incorrecte (ligne 1).")},
        {"prolog_inside", "<r><?xml version='1.0'?></r>",
         Q("Le document n'est pas un document XML valide : déclaration ou instruction de traitement incorrecte "
           "(ligne 1).")},
        {"unclosed_comment", "<r><!-- x </r>",
         Q("Le document n'est pas un document XML valide : commentaire incorrect (ligne 1).")},
        // UTF-8: a character the code page has not, or bytes that are not UTF-8, wherever they are.
        {"utf8_outside_the_code_page", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<r>\r\n<a>\xc3\xa9t\xc3\xa9 \xc5\x81\xc3\xb3" "d\xc5\xba</a></r>",
         Q("Le document contient le caractère « Ł » (U+0141), absent du jeu de caractères Windows-1252 (ligne 3).")},
        {"utf8_arrow_in_an_attribute", "<?xml version='1.0' encoding='UTF8'?><r a='1 \xe2\x86\x92 2'/>",
         Q("Le document contient le caractère « → » (U+2192), absent du jeu de caractères Windows-1252 (ligne 1).")},
        {"utf8_emoji_in_cdata", "<?xml version='1.0' encoding='utf-8'?>\n<r><![CDATA[\n\xf0\x9f\x98\x80]]></r>",
         Q("Le document contient le caractère « 😀 » (U+1F600), absent du jeu de caractères Windows-1252 (ligne 3).")},
        {"utf8_control_without_a_byte", "<?xml version='1.0' encoding='utf-8'?><r>\xc2\x80</r>",
         Q("Le document contient le caractère U+0080, absent du jeu de caractères Windows-1252 (ligne 1).")},
        {"utf8_in_a_comment", "<?xml version='1.0' encoding='utf-8'?><r/>\n<!-- \xe2\x86\x92 -->",
         Q("Le document contient le caractère « → » (U+2192), absent du jeu de caractères Windows-1252 (ligne 2).")},
        {"utf8_lone_continuation", "<?xml version='1.0' encoding='utf-8'?>\n<r>\xa9</r>",
         Q("Le document n'est pas un document XML valide : l'octet A9 ne forme pas un caractère UTF-8 (ligne 2).")},
        {"utf8_cp1252_byte", "<?xml version='1.0' encoding='utf-8'?>\n<r>\n\xe9t\xe9</r>",
         Q("Le document n'est pas un document XML valide : les octets E9 74 ne forment pas un caractère UTF-8 (ligne 3).")},
        {"utf8_overlong", "<?xml version='1.0' encoding='utf-8'?><r>\xc0\xaf</r>",
         Q("Le document n'est pas un document XML valide : l'octet C0 ne forme pas un caractère UTF-8 (ligne 1).")},
        {"utf8_surrogate", "<?xml version='1.0' encoding='utf-8'?><r>\xed\xa0\x80</r>",
         Q("Le document n'est pas un document XML valide : les octets ED A0 ne forment pas un caractère UTF-8 (ligne 1).")},
        // Overlong forms of three and four bytes (© and €): what a check on the bytes would miss.
        {"utf8_overlong_three_bytes", "<?xml version='1.0' encoding='utf-8'?><r>\xe0\x82\xa9</r>",
         Q("Le document n'est pas un document XML valide : les octets E0 82 ne forment pas un caractère UTF-8 (ligne 1).")},
        {"utf8_overlong_four_bytes", "<?xml version='1.0' encoding='utf-8'?><r>\xf0\x82\x82\xac</r>",
         Q("Le document n'est pas un document XML valide : les octets F0 82 ne forment pas un caractère UTF-8 (ligne 1).")},
        // The number that follows U+10FFFF is no character: bad bytes, not a character outside the code page.
        {"utf8_past_the_last_character", "<?xml version='1.0' encoding='utf-8'?><r>\xf4\x90\x80\x80</r>",
         Q("Le document n'est pas un document XML valide : les octets F4 90 ne forment pas un caractère UTF-8 (ligne 1).")},
        // A byte of the code page amid ASCII: the eighth byte after the prolog, seven more follow, so
        // that it is in every place of a run of eight bytes read together.
        {"utf8_cp1252_byte_amid_ascii", "<?xml version='1.0' encoding='utf-8'?>\n<r>\nCr\xe9" "ation de la table</r>",
         Q("Le document n'est pas un document XML valide : les octets E9 61 ne forment pas un caractère UTF-8 (ligne 3).")},
        {"utf8_cut_by_the_end", "<?xml version='1.0' encoding='utf-8'?><r/>\n\xe2\x82",
         Q("Le document n'est pas un document XML valide : les octets E2 82 ne forment pas un caractère UTF-8 (ligne 2).")},
        {"utf8_in_the_prolog", "<?xml version='1.0'\n encoding='utf-8' x='\xc3'?><r/>",
         Q("Le document n'est pas un document XML valide : les octets C3 27 ne forment pas un caractère UTF-8 (ligne 2).")},
        {"utf8_after_a_byte_order_mark", "\xef\xbb\xbf<?xml version='1.0' encoding='iso-8859-1'?>\r\n<r>\xe9</r>",
         Q("Le document n'est pas un document XML valide : les octets E9 3C ne forment pas un caractère UTF-8 (ligne 2).")},
        // The declaration comes after the root, which was read in the code page.
        {"utf8_declared_after_the_root", "<r>\xc3\xa9</r>\n<?xml version='1.0' encoding='utf-8'?>",
         Q("Le document n'est pas un document XML valide : déclaration ou instruction de traitement incorrecte "
           "(ligne 2).")},
        {"other_encoding", "<?xml version=\"1.0\" encoding=\"utf-16\"?><r/>",
         Q("Le document déclare l'encodage « utf-16 », que ce programme ne sait pas lire (encodages lus : UTF-8, "
           "ISO-8859-1, Windows-1252, US-ASCII).")},
        {"other_encoding_latin9", "<?xml version='1.0' encoding='ISO-8859-15'?><r>\xa4</r>",
         Q("Le document déclare l'encodage « ISO-8859-15 », que ce programme ne sait pas lire (encodages lus : "
           "UTF-8, ISO-8859-1, Windows-1252, US-ASCII).")},
        {"empty_encoding", "<?xml version='1.0' encoding=''?><r/>",
         Q("Le document déclare l'encodage «  », que ce programme ne sait pas lire (encodages lus : UTF-8, "
           "ISO-8859-1, Windows-1252, US-ASCII).")},
        // UTF-16 has a NUL byte after each character of ASCII: not a document.
        {"utf16", Raw("\xff\xfe<\0r\0/\0>\0"), Q("Le document n'est pas un document XML valide : balise non reconnue (ligne 1).")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TCXmlTools x;
        x.WriteHeader("racine", "RUREDIVO", "", "SYNC", "", "1");
        // LoadFromBytes raises an Exception for each case. Reaching the next line means nothing
        // was raised.
        try {
            x.Document()->LoadFromBytes(c.xml);
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        // After the failure the header that WriteHeader had written is gone and none of the bad
        // input remains: the document saves as a root named racine with no children, under the
        // iso-8859-1 prolog.
        EXPECT_EQ(Shown(Saved(x)), Shown("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<racine/>\r\n"));
    }
}

// A document is read as its prolog declares: the tree holds the same bytes of the code page
// whether the file is UTF-8 or Windows-1252, and a document read as UTF-8 is written back as
// ISO-8859-1, which loads again into the same tree.
TEST(FmvDocument, EncodingsReadIntoTheCodePage)
{
    struct Case {
        const char* name;
        QByteArray xml;
        QByteArray saved;
    };
    // Raw UTF-8 in an attribute, a text, a CDATA section and an element name, plus references in
    // <n>, including &#x142;, whose character is outside the code page.
    const QByteArray utf8Body = "<r a=\"\xc3\xa9t\xc3\xa9\"><v>\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xc3\xbf</v><c><![CDATA["
                                "\xc5\x93\xe2\x80\x94\xe2\x80\xb0]]></c><\xc3\xa9l\xc3\xa8ve b='\xc5\xbd'/>"
                                "<n>&#xe9;&#x20AC;&#233;&#x142;</n></r>";
    // Read as UTF-8, the same characters come out as code-page bytes: references in text and
    // attributes, raw bytes in CDATA and in the name. The reference to a character outside the
    // code page is read as '?', where the same character in raw UTF-8 is a load error.
    const QByteArray savedBody = "<r a=\"&#xe9;t&#xe9;\">\r\n  <v>&#xe9;t&#xe9; &#x80; &#xff;</v>\r\n  <c>\r\n    "
                                 "<![CDATA[\x9c\x97\x89]]>\r\n  </c>\r\n  <\xe9l\xe8ve b=\"&#x8e;\"/>\r\n"
                                 "  <n>&#xe9;&#x80;&#xe9;?</n>\r\n</r>\r\n";
    // Every document read as UTF-8 is saved under this prolog, whatever spelling of UTF-8 it
    // declared.
    const QByteArray latin1 = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n";
    // A byte order mark makes the file UTF-8 whatever the prolog says, even utf-16. A comment
    // before the prolog does not stop the prolog from choosing UTF-8. iso-8859-1, LATIN1, cp1252,
    // US-ASCII and no declaration all take the bytes as they are, so two UTF-8 bytes make two
    // characters. Only the first prolog counts.
    const std::vector<Case> cases = {
        {"utf8", "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + utf8Body, latin1 + savedBody},
        {"utf8_spellings", "<?xml version='1.0' encoding='Utf8' standalone='yes'?>\n<r>\xc3\xa9</r>",
         "<?xml version=\"1.0\" encoding=\"iso-8859-1\" standalone=\"yes\"?>\r\n<r>&#xe9;</r>\r\n"},
        {"utf8_after_a_comment", "<!-- \xe9 --><?xml version='1.0' encoding='UTF-8'?><r>\xc3\xa9</r>",
         latin1 + "<r>&#xe9;</r>\r\n"},
        // A byte order mark makes the file UTF-8 whatever it declares.
        {"byte_order_mark", "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>" + utf8Body, latin1 + savedBody},
        {"byte_order_mark_other_declaration", "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"utf-16\"?><r>\xc3\xa9</r>",
         latin1 + "<r>&#xe9;</r>\r\n"},
        {"byte_order_mark_without_prolog", "\xef\xbb\xbf<r>\xc3\xa9</r>", "<r>&#xe9;</r>\r\n"},
        {"byte_order_mark_without_encoding", "\xef\xbb\xbf<?xml version='1.0'?><r>\xc3\xa9</r>",
         "<?xml version=\"1.0\"?>\r\n<r>&#xe9;</r>\r\n"},
        // The code page's bytes, as they are: two bytes of UTF-8 are two characters.
        {"iso_8859_1", "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><r a='\xc3\xa9'>\xc3\xa9\x80</r>",
         latin1 + "<r a=\"&#xc3;&#xa9;\">&#xc3;&#xa9;&#x80;</r>\r\n"},
        {"latin1", "<?xml version='1.0' encoding='LATIN1'?><r>\xc3\xa9</r>",
         "<?xml version=\"1.0\" encoding=\"LATIN1\"?>\r\n<r>&#xc3;&#xa9;</r>\r\n"},
        {"cp1252", "<?xml version='1.0' encoding='cp1252'?><r>\x80</r>",
         "<?xml version=\"1.0\" encoding=\"cp1252\"?>\r\n<r>&#x80;</r>\r\n"},
        {"us_ascii", "<?xml version='1.0' encoding='US-ASCII'?><r>\xe9</r>",
         "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>\r\n<r>&#xe9;</r>\r\n"},
        {"no_encoding", "<?xml version='1.0'?><r>\xc3\xa9</r>", "<?xml version=\"1.0\"?>\r\n<r>&#xc3;&#xa9;</r>\r\n"},
        {"no_prolog", "<r>\xc3\xa9</r>", "<r>&#xc3;&#xa9;</r>\r\n"},
        // Only the first prolog is read.
        {"second_prolog", "<?xml version='1.0' encoding='utf-8'?><r>\xc3\xa9</r><?xml version='1.0' encoding='utf-16'?>",
         latin1 + "<r>&#xe9;</r>\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TXmlDocument doc;
        doc.LoadFromBytes(c.xml);
        // Save, reload and save again must give the same bytes, so a file written from a UTF-8
        // source loads again into the same tree.
        const QByteArray saved = doc.SaveToBytes();
        EXPECT_EQ(Shown(saved), Shown(c.saved));
        TXmlDocument again;
        again.LoadFromBytes(saved);
        EXPECT_EQ(Shown(again.SaveToBytes()), Shown(saved));
    }
}

TEST(FmvDocument, WhatReadingPassesOver)
{
    struct Case {
        const char* name;
        QByteArray xml;
        QByteArray saved;
    };
    // Comments and instructions inside the root vanish, and the text around them joins into "abc".
    // The document type and text outside the root are dropped. Blanks between children go, but a
    // blank-only element keeps its blank. Text beside children is not written. A malformed
    // reference is kept as literal text, its & escaped again; the capital X of &#X41; counts as
    // malformed. An end tag may hold blanks before its >.
    const std::vector<Case> cases = {
        {"comments_and_instructions", "<!-- c --><?pi x?><r><!--c-->a<?p?>b<!---->c</r>", "<r>abc</r>\r\n"},
        {"document_type", "<!DOCTYPE r SYSTEM \"a>b\"><r/>", "<r/>\r\n"},
        {"text_outside_the_root", "x<r/>y", "<r/>\r\n"},
        {"blanks_between_children", "<r> <a/>\r\n <b> </b> </r>", "<r>\r\n  <a/>\r\n  <b> </b>\r\n</r>\r\n"},
        {"text_around_children", "<r>x<a/>y</r>", "<r>\r\n  <a/>\r\n</r>\r\n"},
        {"malformed_references_as_written", "<r>&nbsp;&#;&#x;&#xZ;&#X41;&am;&</r>",
         "<r>&amp;nbsp;&amp;#;&amp;#x;&amp;#xZ;&amp;#X41;&amp;am;&amp;</r>\r\n"},
        {"references_in_attributes", "<r a='&#x41;&#66;&lt;\"' b=\"'\"/>", "<r a=\"AB&lt;&quot;\" b=\"&apos;\"/>\r\n"},
        {"prolog_in_capitals", "<?XML version='1.0'?><r/>", "<?XML version=\"1.0\"?>\r\n<r/>\r\n"},
        {"second_prolog_dropped", "<?xml version='1.0'?><r/><?xml version='2'?>",
         "<?xml version=\"1.0\"?>\r\n<r/>\r\n"},
        {"end_tag_with_blanks", "<r></r \r\n>", "<r/>\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TXmlDocument doc;
        doc.LoadFromBytes(c.xml);
        EXPECT_EQ(Shown(doc.SaveToBytes()), Shown(c.saved));
    }
}

TEST(FmvDocument, ClearingTheRootKeepsItsNameAndTheProlog)
{
    TCXmlTools x;
    x.Document()->LoadFromBytes("<?xml version=\"1.0\" encoding=\"windows-1252\"?><base a=\"1\"><t>x</t></base>");
    const TXmlNode root = x.Root();
    // ClearRoot keeps the same root node, its name and the loaded windows-1252 prolog, but drops
    // its attribute and its child.
    x.ClearRoot();
    EXPECT_EQ(x.Root(), root);
    x.AddRootChild("u");
    EXPECT_EQ(Shown(Saved(x)),
              Shown("<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<base>\r\n  <u/>\r\n</base>\r\n"));
}

TEST(FmvDocument, LargeFileReadAndWrittenInBlocks)
{
    // Several megabytes, so that reading and writing go through more than one block, with texts
    // that straddle the blocks' ends.
    TCXmlTools x;
    TXmlNode table = x.AddRootChild("TABLE");
    table.AddAttribute("nom", "T");
    // 20000 rows. f1 runs from 3 to 302 characters, so some rows exceed 255 and go to CDATA. f2
    // always has CR LF and brackets, so it is always escaped CDATA. Texts of many lengths thus end
    // at varied places in the file's blocks.
    for (int i = 0; i < 20000; ++i) {
        TXmlNode rec = TCXmlTools::AddChild(table, "rec");
        TCXmlTools::AddInt(rec, "f0", i);
        TCXmlTools::AddText(rec, "f1", Q("é&<") + QString(i % 300, QLatin1Char('a' + i % 26)));
        TCXmlTools::AddText(rec, "f2", QString("[%1]\r\n").arg(i) + QString(i % 500, QChar(0xE8)));
    }
    const QByteArray bytes = Saved(x);
    // More than 3 MiB, so both saving and loading go through several blocks.
    ASSERT_GT(bytes.size(), 3 * (1 << 20));
    QTemporaryDir dir;
    const QString path = dir.filePath("big.xml");
    x.SaveToFile(path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Compared with == rather than EXPECT_EQ, so that a failure does not print the whole file.
    EXPECT_TRUE(f.readAll() == bytes);

    TCXmlTools y;
    y.LoadFromFile(path);
    EXPECT_TRUE(Saved(y) == bytes);
    // The last rec of the table. Its children 0 and 2 are f0 and f2, the number and the escaped
    // text.
    const TXmlNode last = y.Root().FirstChild().LastChild();
    EXPECT_EQ(TCXmlTools::ReadInt(last.Child(0)), 19999);
    EXPECT_EQ(TCXmlTools::ReadText(last.Child(2)), QString("[19999]\r\n") + QString(19999 % 500, QChar(0xE8)));
}

TEST(FmvDocument, FilesLoadSaveAndReplace)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("export.xml");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // An older and longer file, 10000 bytes, sits at the path. The read-back below equals the
        // new bytes exactly, so saving leaves no tail of the old content.
        old.write(QByteArray(10000, 'z'));
    }
    TCXmlTools x;
    TCXmlTools::AddText(x.Root(), "t", Q("é[1]"));
    x.SaveToFile(path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(Shown(f.readAll()), Shown(Saved(x)));

    TCXmlTools y;
    y.LoadFromFile(path);
    // The brackets went out escaped and come back as written.
    EXPECT_EQ(TCXmlTools::ReadText(y.Root().FirstChild()), Q("é[1]"));

    try {
        y.LoadFromFile(dir.filePath("absent.xml"));
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        // A missing file is reported with its path, and nothing is loaded from it.
        EXPECT_EQ(e.Message(), Q("Impossible d'ouvrir le fichier \"") + dir.filePath("absent.xml") + "\".");
    }
    const QString badDir = dir.filePath("none/export.xml");
    try {
        // The folder "none" does not exist, so the file cannot be created.
        x.SaveToFile(badDir);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), Q("Impossible de créer le fichier \"") + badDir + "\".");
    }
    // The failed save leaves no partial or temporary file next to export.xml.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"export.xml"});

    QFile bad(dir.filePath("bad.xml"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("<?xml version=\"1.0\"?>\r\n<racine>\r\n  <a>\r\n</racine>\r\n");
    bad.close();
    try {
        y.LoadFromFile(bad.fileName());
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), Q("Le fichier \"") + bad.fileName()
                                   + Q("\" n'est pas un document XML valide : balise fermante qui ne correspond "
                                       "pas à la balise ouverte (ligne 4)."));
    }
}

TEST(FmvDocument, CallersDocumentStaysTheirs)
{
    TXmlDocument doc;
    {
        // The helper is built over the caller's document, and its destruction at the end of the
        // block must not take the document with it: the added child is still there after.
        TCXmlTools x(&doc);
        x.AddRootChild("a");
    }
    EXPECT_EQ(doc.Root().ChildCount(), 1);
}

TEST(FmvDocument, NodeEditing)
{
    TXmlDocument doc;
    doc.LoadFromBytes("<r><a>loaded</a><b>x<c/>y</b></r>");
    TXmlNode a = doc.Root().Child(0);
    a.SetValue("new");
    EXPECT_EQ(a.Value(), "new");
    a.SetValue("");
    EXPECT_EQ(a.Value(), "");
    TXmlNode b = doc.Root().Child(1);
    // The value of b joins its text pieces on both sides of the child <c/>, giving "xy".
    EXPECT_EQ(b.Value(), "xy");
    // SetValue replaces the whole value but leaves the child element alone, so b still has one
    // child.
    b.SetValue("z");
    EXPECT_EQ(b.Value(), "z");
    EXPECT_EQ(b.ChildCount(), 1);
    // An index past the last child gives a null node, not an error.
    EXPECT_TRUE(doc.Root().Child(2).IsNull());
    EXPECT_EQ(doc.Root().LastChild(), b);
    EXPECT_EQ(b.Parent(), doc.Root());
    EXPECT_TRUE(doc.Root().Parent().IsNull());
    doc.Root().RemoveChild(b);
    // After b is removed, a keeps only its empty value, which is written self-closing.
    EXPECT_EQ(Shown(doc.SaveToBytes()), Shown("<r>\r\n  <a/>\r\n</r>\r\n"));
    // Clear removes the root's children and keeps the root itself.
    doc.Root().Clear();
    EXPECT_EQ(Shown(doc.SaveToBytes()), Shown("<r/>\r\n"));
}

// ---------------------------------------------------------------------------------------------
// Long texts: what a loaded document gives back (values, texts read, bytes written again) is what
// the document that wrote the file gives, whatever the length, the escapes and where the file's
// blocks end.

namespace {

// The text that the three replacements of an escaped text give, one after the other.
QString ThreeReplacements(QString s)
{
    // The order matters. "`.)" holds no "`)", so the first two replacements leave it alone; the
    // third turns "`." into "`" and gives "`)", which is not read again. The last check in
    // LongTextsReadBackAsWritten holds UnescapeText to these results.
    s.replace(QStringLiteral("`)"), QStringLiteral("]"));
    s.replace(QStringLiteral("`("), QStringLiteral("["));
    s.replace(QStringLiteral("`."), QStringLiteral("`"));
    return s;
}

// Adds whole copies of `piece` until the length reaches `size`. The result can be longer than
// `size` by up to one piece minus one character.
QString Repeated(const QString& piece, qsizetype size)
{
    QString s;
    while (s.size() < size)
        s += piece;
    return s;
}

} // namespace

TEST(FmvDocument, LongTextsReadBackAsWritten)
{
    // 700 KiB characters, far above the 256-character limit at which AddText turns to CDATA.
    constexpr qsizetype kLong = 700 * 1024; // past the length from which texts are kept apart
    // Characters that each need a reference or an entity when written as a plain value.
    const QString accents = Q("é à € œ & < > \" ' ");
    const struct {
        const char* name;
        std::function<void(TXmlNode&)> write; // fills the element "v"
    } cases[] = {
        {"plain", [&](TXmlNode& v) { v.SetValue(Repeated(QStringLiteral("texte de suivi "), kLong)); }},
        {"entities", [&](TXmlNode& v) { v.SetValue(Repeated(accents, kLong)); }},
        {"escaped", [&](TXmlNode& v) {
             // Texts that AddText would escape, put into a CDATA section by hand through
             // EscapeText.
             v.AddCData(TCXmlTools::EscapeText(Repeated(Q("[crochets] `quote` é\r\n"), kLong)));
         }},
        // Every other byte a backquote: some end a block of the file.
        {"escapesonly", [&](TXmlNode& v) { v.AddCData(Repeated(QStringLiteral("`.`(`)"), kLong)); }},
        // Not what AddText writes: kept as it is, and read as the replacements read it.
        {"bracket", [&](TXmlNode& v) { v.AddCData(Repeated(QStringLiteral("`(a`)"), kLong) + QStringLiteral("]x")); }},
        {"lonequote", [&](TXmlNode& v) { v.AddCData(Repeated(QStringLiteral("`.a"), kLong) + QStringLiteral("``x`)")); }},
        {"quoteatend", [&](TXmlNode& v) { v.AddCData(Repeated(QStringLiteral("`(b"), kLong) + QStringLiteral("`")); }},
        {"twosections", [&](TXmlNode& v) {
             // Two CDATA sections under one element. The check on ReadText below compares it with
             // the first section alone, so "fin" is not part of what ReadText returns.
             v.AddCData(Repeated(QStringLiteral("`.c"), kLong));
             v.AddCData(QStringLiteral("fin"));
         }},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TCXmlTools written;
        TXmlNode v = written.AddRootChild(QStringLiteral("v"));
        c.write(v);
        const QByteArray bytes = Saved(written);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        written.SaveToFile(path);
        // 0 sets the normal block size back, as the reset after loading shows. 4093 is not a power
        // of two, so block ends fall at shifting places in the escapes and the references.
        for (const std::size_t block : {std::size_t(0), std::size_t(4093)}) {
            SCOPED_TRACE(block);
            TXmlDocument::SetFileBlockSizeForTests(block);
            TCXmlTools loaded;
            loaded.LoadFromFile(path);
            // Set back before any check, so that later loads in this test and in others read with
            // the normal block.
            TXmlDocument::SetFileBlockSizeForTests(0);
            const TXmlNode w = loaded.Root().FirstChild();
            // Compared whole, not shown: a failure would print megabytes.
            EXPECT_TRUE(w.Value() == v.Value());
            EXPECT_TRUE(TCXmlTools::ReadText(w) == TCXmlTools::ReadText(v));
            // For the CDATA cases, the section's text must survive unchanged, and ReadText must
            // equal the three replacements applied in turn to it.
            if (v.FirstChild().IsCData()) {
                EXPECT_TRUE(w.FirstChild().Value() == v.FirstChild().Value());
                EXPECT_TRUE(TCXmlTools::ReadText(w) == ThreeReplacements(v.FirstChild().Value()));
            }
            EXPECT_EQ(w.ChildCount(), v.ChildCount());
            // Saving the loaded document must give the bytes that the first document saved,
            // whatever the block size.
            EXPECT_TRUE(Saved(loaded) == bytes);
            // A loaded long text replaced by a short one.
            TXmlNode(w).SetValue(QStringLiteral("court"));
            EXPECT_EQ(w.Value(), QStringLiteral("court"));
        }
    }
    // A long value in two pieces around a child element makes one value.
    {
        const QString before = Repeated(QStringLiteral("avant "), kLong);
        const QString after = Repeated(QStringLiteral("après "), kLong);
        TXmlDocument doc;
        // The first piece goes in as Latin-1 bytes and the second through Cp1252Encode, around an
        // empty child <b/>. The element's value must be both pieces joined.
        doc.LoadFromBytes("<r><v>" + before.toLatin1() + "<b/>" + Cp1252Encode(after) + "</v></r>");
        const TXmlNode v = doc.Root().FirstChild();
        EXPECT_TRUE(v.Value() == before + after);
        EXPECT_TRUE(TCXmlTools::ReadText(v) == before + after);
    }
    // Reading an escaped text undoes its escapes in one pass, as the replacements do one after the
    // other.
    for (const char* text : {"``)", "`.)", "``.", "`(`)`.", "a`b`", "`", "x``(("})
        EXPECT_EQ(TCXmlTools::UnescapeText(QString::fromLatin1(text)), ThreeReplacements(QString::fromLatin1(text)))
            << text;
}

// A UTF-8 file read in blocks of every size: characters straddle the blocks' ends, and a fault is
// told at its line of the file (whose bytes outnumber those the parser meets).
TEST(FmvDocument, Utf8FilesReadInBlocks)
{
    // ENCODING is a marker in the prolog. It is replaced once to build the code-page twin and once
    // to build the UTF-8 file.
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"ENCODING\"?>\r\n<racine>\r\n");
    // Each line carries several multi-byte UTF-8 characters in an attribute, in text and in CDATA,
    // so the characters straddle block ends wherever the blocks fall.
    for (int i = 0; i < 2000; ++i)
        text += Q("<l a=\"é€%1\">œ—…é%1<![CDATA[ÿ‰€`(%1`)]]></l>\r\n").arg(i);
    // A long text, kept as characters; in UTF-8 it takes more than the normal block.
    const QString longText = Repeated(Q("été € "), 700 * 1024);
    text += QStringLiteral("<long>") + longText + QStringLiteral("</long>\r\n</racine>\r\n");
    QString inCodePage = text;
    inCodePage.replace(QStringLiteral("ENCODING"), QStringLiteral("iso-8859-1"));
    TXmlDocument twin;
    // The same text, loaded as code-page bytes. Its saved bytes are what the UTF-8 file must save
    // to once loaded.
    twin.LoadFromBytes(Cp1252Encode(inCodePage));
    const QByteArray expected = twin.SaveToBytes();
    text.replace(QStringLiteral("ENCODING"), QStringLiteral("utf-8"));
    const QByteArray utf8 = text.toUtf8();

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("utf8.xml"));
    // A fault in line 1003 (element 1000), followed by the rest of the lines' characters.
    const QString line1003 = Q("<l a=\"é€1000\">");
    const struct {
        const char* name;
        QString before; // replaced by `after`
        QString after;
        // Empty: the file must load and save to `expected`.
        QString message; // empty: loads
    } cases[] = {
        {"loads", QString(), QString(), QString()},
        {"outside", line1003, Q("<x>ł</x>") + line1003,
         Q("Le fichier \"") + path + Q("\" contient le caractère « ł » (U+0142), absent du jeu de caractères "
                                      "Windows-1252 (ligne 1003).")},
        {"mismatch", line1003, Q("<x>é</y>") + line1003,
         Q("Le fichier \"") + path + Q("\" n'est pas un document XML valide : balise fermante qui ne correspond pas "
                                      "à la balise ouverte (ligne 1003).")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString written = text;
        // The inserted fault goes before element 1000 on the same line, so the reported line must
        // be 1003 even though the parser is handed fewer bytes than the file holds.
        if (!c.before.isEmpty())
            written.replace(c.before, c.after);
        ASSERT_TRUE(WriteFile(path, written.toUtf8()));
        // Blocks of 4 to 7 bytes cut into the 2- and 3-byte characters at every offset. 61 and
        // 4093 are larger odd sizes, and 0 is the normal size.
        for (const std::size_t block : {std::size_t(4), std::size_t(5), std::size_t(6), std::size_t(7),
                                        std::size_t(61), std::size_t(4093), std::size_t(0)}) {
            SCOPED_TRACE(block);
            TXmlDocument::SetFileBlockSizeForTests(block);
            TXmlDocument doc;
            QString message;
            try {
                doc.LoadFromFile(path);
            } catch (const Exception& e) {
                message = e.Message();
            }
            TXmlDocument::SetFileBlockSizeForTests(0);
            EXPECT_EQ(message, c.message);
            if (c.message.isEmpty()) {
                EXPECT_TRUE(doc.SaveToBytes() == expected); // compared whole, not shown: megabytes
            }
        }
    }
    TXmlDocument fromMemory;
    // Loading from memory must give the same tree as reading the file in blocks.
    fromMemory.LoadFromBytes(utf8);
    EXPECT_TRUE(fromMemory.SaveToBytes() == expected);
    // The long text stays whole as one value.
    EXPECT_TRUE(fromMemory.Root().LastChild().Value() == longText);
}

// ---- a file written while its document is built -------------------------------------------------

namespace {

// The root's children, one step each after the first (the header the stream opens on).
const std::function<void(TCXmlTools&)> kStreamSteps[] = {
    [](TCXmlTools& x) {
        // Step 0: the header, which must be in place before a stream opens, since a document
        // without a root cannot be streamed.
        x.WriteHeader(QStringLiteral("racine"), QStringLiteral("T"), QString(), QStringLiteral("SYNC"),
                      QStringLiteral("SIG"), QStringLiteral("1"));
    },
    [](TCXmlTools& x) {
        // Rows enough for pieces of every size, the last small.
        TXmlNode table = x.AddRootChild(QStringLiteral("TABLE"));
        table.AddAttribute(QStringLiteral("nom"), Q("TABLE_é"));
        // Rows are written into the table through TXmlPieces, with a tag prepared once by MakeTag
        // and then reused for every row. Flush ends the table's writing.
        TXmlPieces out(table);
        const TXmlPieces::Tag tag = out.MakeTag("f0", 1);
        for (int i = 0; i < 30000; ++i) {
            out.Open("rec");
            out.Element(tag, QStringView(Q("ligne é & < ") + QString::number(i)));
            // A CDATA text given as bytes, holding a CR LF.
            out.ElementCDataBytes(tag, "a\r\nb");
            out.Close();
        }
        out.Flush();
    },
    [](TCXmlTools& x) {
        TXmlNode e = x.AddRootChild(QStringLiteral("E"));
        TCXmlTools::AddText(e, QStringLiteral("t"), Q("crochets [1] et ligne\r\nsuivante"));
        TCXmlTools::AddInt(e, QStringLiteral("n"), 12);
        // An element with no content, written self-closing.
        x.AddRootChild(QStringLiteral("vide"));
    },
    [](TCXmlTools& x) {
        TXmlNode table = x.AddRootChild(QStringLiteral("TABLE"));
        TXmlPieces out(table);
        out.Open("rec");
        // Element is also given a plain name instead of a prepared tag.
        out.Element("f0", QStringView(QStringLiteral("seul")));
        out.Close();
        out.Flush();
    },
};

} // namespace

// The file a stream writes holds the bytes the whole document saves to, whatever its root's
// children hold (rows written ahead in pieces large and small, elements, CDATA, attributes) and
// whether each is put as it is complete or left to the commit; the old file stays until the
// commit, and a stream dropped before it leaves the old file and nothing else.
TEST(FmvDocument, AFileStreamWritesWhatSavingWrites)
{
    const auto& steps = kStreamSteps;
    FixedClock clock(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
    // The reference: the same steps run on one document that is saved whole in the usual way.
    TCXmlTools whole;
    for (const auto& step : steps)
        step(whole);
    const QByteArray expected = Saved(whole);
    // More than 2 MiB, so that the rows go out in many pieces.
    ASSERT_GT(expected.size(), 2 << 20);

    QTemporaryDir dir;
    const QString path = dir.filePath("export.xml");
    // "<absent>" stands for a file that cannot be opened, so that it never compares equal to an
    // empty file.
    const auto readFile = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<absent>");
    };
    const auto writeOld = [&] {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("ancien");
    };
    // Which steps are followed by a Put; the stream committed or dropped after the last step.
    const struct {
        const char* name;
        std::vector<bool> put;
        bool commit;
    } cases[] = {
        {"eachPut", {true, true, true}, true},
        {"noPut", {false, false, false}, true},
        {"somePut", {false, true, false}, true},
        {"dropped", {true, true, true}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeOld();
        TCXmlTools x;
        // The header is written before the stream opens on the document.
        steps[0](x);
        {
            TXmlFileStream stream(*x.Document());
            ASSERT_TRUE(stream.Open(path));
            for (std::size_t i = 1; i < std::size(steps); ++i) {
                steps[i](x);
                if (c.put[i - 1])
                    stream.Put();
            }
            // Up to the commit, the old file's bytes stay at the path, however much has been put.
            EXPECT_EQ(readFile(), QByteArray("ancien"));
            // Leaving the block without a commit drops the stream.
            if (c.commit)
                stream.Commit();
        }
        // Compared whole, not shown: a failure would print megabytes.
        EXPECT_TRUE(readFile() == (c.commit ? expected : QByteArray("ancien")));
        // No temporary or partial file is left next to the result, committed or dropped.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"export.xml"});
    }

    // A stream that cannot serve says so and writes nothing: the saving of the whole document
    // then says why.
    TCXmlTools x;
    steps[0](x);
    TXmlFileStream absent(*x.Document());
    // The folder does not exist: Open returns false.
    EXPECT_FALSE(absent.Open(dir.filePath("none/export.xml")));
    TCXmlTools empty;
    TXmlFileStream rootless(*empty.Document());
    // A document with no root cannot be streamed either.
    EXPECT_FALSE(rootless.Open(dir.filePath("vide.xml")));
    // Neither failed Open leaves a file behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"export.xml"});
}

// A file that can only be written in part (a full disk, a size limit) is an error whatever part of
// it is lost, streamed or saved whole: the old file stays and nothing else is left. A streamed
// piece that failed with only the root's end tag after it used to be forgotten once that tag was
// let go, and the file cut short replaced the old one as if written.
TEST(FmvDocument, AFileWrittenOnlyInPartIsAnErrorAndLeavesTheOldOne)
{
    FixedClock clock(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
    TCXmlTools whole;
    for (const auto& step : kStreamSteps)
        step(whole);
    const QByteArray expected = Saved(whole);
    // The first TABLE has an attribute and is written "<TABLE nom=...", so "<TABLE>" finds only
    // the second, small one. The assertion puts it past the middle.
    const qint64 lastTable = expected.lastIndexOf("<TABLE>");
    ASSERT_GT(lastTable, expected.size() / 2);

    QTemporaryDir dir;
    const QString path = dir.filePath("export.xml");
    // The limits stop the file in the header, in the middle of the rows, inside the second table's
    // start tag, and three bytes before the end, so that only the end of the root tag is lost.
    const qint64 limits[] = {100, expected.size() / 2, lastTable + 3, expected.size() - 3};
    for (const bool streamed : {true, false}) {
        for (const qint64 limit : limits) {
            SCOPED_TRACE(std::string(streamed ? "streamed" : "saved") + ", limit " + std::to_string(limit));
            {
                QFile old(path);
                ASSERT_TRUE(old.open(QIODevice::WriteOnly));
                old.write("ancien");
            }
            TCXmlTools x;
            kStreamSteps[0](x);
            try {
                TFileSizeLimit limited(limit);
                // The limit must really be in force; otherwise the writes would succeed and the
                // expected error would never come.
                ASSERT_TRUE(limited.IsSet());
                if (streamed) {
                    TXmlFileStream stream(*x.Document());
                    ASSERT_TRUE(stream.Open(path));
                    for (std::size_t i = 1; i < std::size(kStreamSteps); ++i) {
                        kStreamSteps[i](x);
                        stream.Put();
                    }
                    stream.Commit();
                } else {
                    for (std::size_t i = 1; i < std::size(kStreamSteps); ++i)
                        kStreamSteps[i](x);
                    x.SaveToFile(path);
                }
                ADD_FAILURE() << "no error";
            } catch (const Exception& e) {
                // Streamed or saved whole, a file cut short gives the same message.
                EXPECT_EQ(e.Message(), Q("Erreur d'écriture dans le fichier \"") + path + "\".");
            }
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), QByteArray("ancien"));
            // Hidden files are counted too, so that no temporary file can escape the check.
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"export.xml"});
        }
    }
}

namespace {

// Takes every write but the one numbered `failing` (counted from 1; 0: none), which it refuses,
// and keeps what it took: a file whose failure was passing (a disk full for a moment) and which
// would take the next bytes.
class FailingOnceDevice final : public QIODevice {
public:
    // Opened unbuffered and write-only, so each write of the stream reaches writeData and is
    // counted.
    explicit FailingOnceDevice(int failing) : m_failing(failing) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    int writes = 0;
    QByteArray bytes;

protected:
    // The device is never read; a read reports failure.
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        // The count includes the refused write. Every other write is taken whole and kept in
        // `bytes`.
        if (++writes == m_failing)
            return -1;
        bytes.append(data, size);
        return size;
    }

private:
    int m_failing;
};

} // namespace

// One write of a stream that fails, the next ones taken: the file lacks that piece, so it is an
// error whatever comes after it. Nothing more goes out after the failure, and the old file stays.
TEST(FmvDocument, AStreamedWriteThatFailedOnceIsAnErrorWhateverFollows)
{
    FixedClock clock(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
    TCXmlTools whole;
    for (const auto& step : kStreamSteps)
        step(whole);
    const QByteArray expected = Saved(whole);

    QTemporaryDir dir;
    const QString path = dir.filePath("export.xml");
    const auto writeOld = [&] {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("ancien");
    };
    // Streams the steps into `device`, each followed by a Put; the error Commit raises (empty:
    // none).
    const auto stream = [&](QIODevice& device) {
        TCXmlTools x;
        kStreamSteps[0](x);
        TXmlFileStream s(*x.Document());
        // The stream writes to the test device. The path given to Open still names the file in the
        // message, and the old file there must stay.
        s.SetDeviceForTests(&device);
        EXPECT_TRUE(s.Open(path));
        for (std::size_t i = 1; i < std::size(kStreamSteps); ++i) {
            kStreamSteps[i](x);
            s.Put();
        }
        try {
            s.Commit();
        } catch (const Exception& e) {
            return e.Message();
        }
        // Empty: Commit raised nothing.
        return QString();
    };

    // Without a failure the device gets the whole document, in writes enough to fail one in the
    // middle.
    writeOld();
    FailingOnceDevice sound(0);
    EXPECT_EQ(stream(sound), QString());
    // Unhindered, the device receives exactly the bytes of the whole save.
    EXPECT_TRUE(sound.bytes == expected);
    const int writes = sound.writes;
    // At least three writes, so that writes - 1 is not the first write.
    ASSERT_GE(writes, 3);

    // Failing the first write, one in the middle and the one before the last, so that each failure
    // is followed by writes that would have been taken.
    for (const int failing : {1, writes / 2, writes - 1}) {
        SCOPED_TRACE(failing);
        writeOld();
        FailingOnceDevice device(failing);
        EXPECT_EQ(stream(device), Q("Erreur d'écriture dans le fichier \"") + path + "\".");
        // The count stops at the failing write: nothing more is sent after it.
        EXPECT_EQ(device.writes, failing);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The old file is unchanged, because the stream wrote to the device and the failed commit
        // did not touch the file.
        EXPECT_EQ(f.readAll(), QByteArray("ancien"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"export.xml"});
    }
}
