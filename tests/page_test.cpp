// The page that the browser's menu entry runs: its script, run by the platform's script host
// with a stand-in for the browser's window, document and event, through the real component.
#include "support.h"

#include <gtest/gtest.h>

namespace {

// The script of AddRoundList.html, as the browser would run it.
std::string PageScript()
{
    std::string page = test::ReadBytes(test::InstallPath("AddRoundList.html"));
    const std::string open = "<script language=\"JScript\">";
    size_t start = page.find(open);
    size_t end = page.find("</script>");
    if (start == std::string::npos || end == std::string::npos)
        return "";
    start += open.size();
    return page.substr(start, end - start);
}

const char kStandIn[] =
    "function Element(tag, parent, text, href) {\r\n"
    "    this.tagName = tag; this.parentElement = parent;\r\n"
    "    this.innerText = text; this.href = href;\r\n"
    "}\r\n"
    "var body = new Element(\"BODY\", null, \"whole page\", \"\");\r\n"
    "var link = new Element(\"A\", body, \"Linked page\", \"http://example.com/linked\");\r\n"
    "var bold = new Element(\"B\", link, \"Linked\", \"\");\r\n"
    "var imageLink = new Element(\"A\", body, \"\", \"http://example.com/image-link\");\r\n"
    "var image = new Element(\"IMG\", imageLink, \"\", \"\");\r\n"
    "var external = { menuArguments: {\r\n"
    "    document: { title: \"Page title\", URL: \"http://example.com/page?a=1\" },\r\n"
    "    event: { srcElement: CLICKED } } };\r\n";

TEST(PageTest, AddsThePageOrTheLinkTheMenuWasOpenedOn)
{
    ASSERT_EQ(0u, test::Regsvr32("/s"));
    std::string script = PageScript();
    ASSERT_NE("", script);

    test::ScratchFolder folder;
    std::string database = test::NewDatabase(folder);

    const struct {
        const char *clicked;
        std::string line;
    } cases[] = {
        {"body", "Page title\thttp://example.com/page?a=1\t1\t0\r\n"},
        {"link", "Linked page\thttp://example.com/linked\t1\t0\r\n"},
        {"bold", "Linked page\thttp://example.com/linked\t1\t0\r\n"},
        {"image", "http://example.com/image-link\thttp://example.com/image-link\t1\t0\r\n"},
    };
    std::string expected;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.clicked);
        std::string standIn = kStandIn;
        standIn.replace(standIn.find("CLICKED"), 7, c.clicked);
        test::WriteBytes(folder.Path("page.js"), standIn + script);
        test::RunResult run = test::Run("cscript.exe //nologo " + folder.Path("page.js"));
        EXPECT_EQ(0u, run.status) << run.output;
        EXPECT_EQ(std::vector<std::string>{}, run.boxes);
        expected += c.line;
        EXPECT_EQ(expected, test::ReadBytes(database));
    }

    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Pelorin\\zantro");
    EXPECT_EQ(0u, test::Regsvr32("/u /s"));
}

} // namespace
