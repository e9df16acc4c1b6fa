// Hostile titles and addresses through the late-bound road: seeded random UTF-16 strings with
// lone surrogates, C0 controls, TAB, CR, LF, NUL, percent directives, characters outside the
// code page, and lengths around the byte limit. Each call appends one whole line of four
// fields or is refused with one message. A failing case names its seed.
#include "support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

namespace {

const char kTooLong[] = "entry too long for SarveDB.dat";

std::wstring RandomText(std::mt19937 &random)
{
    static const wchar_t kinds[][4] = {
        {L'a', L'Z', L'0', L'~'},             // ASCII
        {0x01, 0x09, 0x0A, 0x0D},             // C0 controls, TAB, LF, CR
        {0x00, 0x00, 0x1F, 0x7F},             // NUL, US, DEL
        {L'%', L's', L'n', L'%'},             // formatting directives
        {0x5DE1, 0x56DE, 0x65E5, 0x3042},     // kanji and kana
        {0x00E9, 0x00FC, 0x20AC, 0x00A0},     // Latin-1 and the euro sign
        {0x0E01, 0x4E00, 0xFFFD, 0xAC00},     // Thai, CJK, replacement, Hangul
        {0xD800, 0xDC00, 0xDBFF, 0xDFFF},     // lone surrogates
    };
    std::wstring text;
    int length;
    switch (random() % 4) {
    case 0: // around the limit: 1023 bytes in single-byte form, or half of it in double-byte
        length = 1000 + (int)(random() % 40);
        break;
    case 1:
        length = 500 + (int)(random() % 24);
        break;
    default:
        length = (int)(random() % 40);
    }
    bool plain = random() % 2; // a long text mostly of one kind, so its byte length varies
    int main = (int)(random() % 8);
    for (int i = 0; i < length; i++) {
        int kind = plain && random() % 16 ? main : (int)(random() % 8);
        if (kind == 7 && random() % 2) { // a whole pair as well as lone halves
            text += (wchar_t)0xD83D;
            text += (wchar_t)0xDE00;
            continue;
        }
        text += kinds[kind][random() % 4];
    }
    return text;
}

// The ANSI form the entry must carry: up to the first NUL, TAB, CR and LF as blanks; or
// -1 when it does not fit 1023 bytes.
int Expected(const std::wstring &text, std::string *ansi)
{
    char buffer[4096];
    int written = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, buffer, sizeof(buffer),
                                      nullptr, nullptr);
    if (written <= 0 || written - 1 > 1023)
        return -1;
    ansi->assign(buffer, written - 1);
    for (char &c : *ansi) {
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
    }
    return (int)ansi->size();
}

TEST(HostileStrings, EachCallAppendsOneWholeLineOrIsRefused)
{
    unsigned seed = 20261218;
    if (const char *given = getenv("ZANTRO_SEED"))
        seed = (unsigned)strtoul(given, nullptr, 10);
    int entries = 10000;
    if (const char *given = getenv("ZANTRO_ENTRIES"))
        entries = atoi(given);
    printf("code page %u, seed %u, %d entries\n", GetACP(), seed, entries);
    if (const char *expected = getenv("ZANTRO_EXPECT_ACP"))
        ASSERT_EQ(strtoul(expected, nullptr, 10), GetACP()) << "the locale gives another code page";

    ASSERT_EQ(0u, test::Regsvr32("/s"));
    {
        test::ScratchUserHive hive;
        test::ScratchFolder folder;
        std::string database = test::NewDatabase(folder);
        test::MessageBoxWatcher watcher;
        test::Component component;
        ISarver *sarver = component.CreateSarver();
        ASSERT_NE(nullptr, sarver);

        LONG size = 0;
        int written = 0, refused = 0;
        for (int i = 0; i < entries; i++) {
            unsigned caseSeed = seed + (unsigned)i;
            std::mt19937 random(caseSeed);
            std::wstring title = RandomText(random), url = RandomText(random);
            LONG sw = (LONG)random(), depth = (LONG)(random() % 5) - 2;

            test::Bstr t(title), u(url);
            VARIANT args[4];
            test::AddRoundListArgs(args, t.get(), u.get(), sw, depth);
            DISPPARAMS params = {args, nullptr, 4, 0};
            watcher.boxes.clear();
            HRESULT hr = sarver->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr,
                                        nullptr, nullptr);
            ASSERT_EQ(S_OK, hr) << "seed " << caseSeed;

            std::string titleAnsi, urlAnsi;
            char numbers[32];
            sprintf(numbers, "\t%ld\t%ld\r\n", sw, depth);
            bool fits = Expected(title, &titleAnsi) >= 0 && Expected(url, &urlAnsi) >= 0 &&
                        titleAnsi.size() + 1 + urlAnsi.size() + strlen(numbers) <= 1023;
            std::string added = test::ReadBytes(database, size);
            if (fits) {
                ASSERT_EQ(titleAnsi + "\t" + urlAnsi + numbers, added) << "seed " << caseSeed;
                ASSERT_TRUE(watcher.boxes.empty()) << "seed " << caseSeed;
                written++;
            } else {
                ASSERT_EQ("", added) << "seed " << caseSeed;
                ASSERT_EQ(std::vector<std::string>{kTooLong}, watcher.Texts())
                    << "seed " << caseSeed;
                refused++;
            }
            size += (LONG)added.size();
        }
        printf("written %d, refused %d\n", written, refused);
        sarver->Release();
    }
    EXPECT_EQ(0u, test::Regsvr32("/u /s"));
}

} // namespace
