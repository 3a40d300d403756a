// The start-up password check: the digest this program stores, and the
// Windows-1251 digest that earlier installations stored for the same password.
#include "protect/TPasswordCheck.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

struct TPasswordCase {
    const char* Name;
    const char* Password; // UTF-8
    const char* SecurityID;
    bool Matches;
};

// The digests are MD5 over the password's bytes, UTF-8 (this program, whose
// locale encoding is UTF-8) or Windows-1251 (earlier installations).
const TPasswordCase kCases[] = {
    {"ascii", "secret", "5EBE2294ECD0E0F08EAB7690D2A6EE69", true},
    {"cyrillic, utf-8 digest", "пароль", "E242F36F4F95F12966DA8FA2EFD59992", true},
    {"cyrillic, windows-1251 digest", "пароль", "749789E4982B0C563F6729AAC100A614", true},
    {"windows-1251 digest with Ё and the euro sign", "Ёжик€", "01D5111B78808EB224A420C62A7132F1",
     true},
    {"utf-8 digest with Ё and the euro sign", "Ёжик€", "FF6933B2627E1D46FC672B5EF9A45CC7", true},
    {"other letter case, windows-1251 digest", "Пароль", "749789E4982B0C563F6729AAC100A614", false},
    {"windows-1251 digest in lowercase", "пароль", "749789e4982b0c563f6729aac100a614", false},
    {"utf-8 digest in lowercase", "пароль", "e242f36f4f95f12966da8fa2efd59992", false},
    // "✓" has no Windows-1251 byte: its substitute "?" must not stand in for it.
    {"no windows-1251 byte, substitute's digest", "пароль✓", "FC1F03288A133B32DA8122377C6148DC",
     false},
    {"no windows-1251 byte, utf-8 digest", "пароль✓", "1F592869F9F488066C34BFB3BD1A6BAE", true},
    {"prefix of the password", "парол", "749789E4982B0C563F6729AAC100A614", false},
    {"empty password, empty digest", "", "", false},
    {"empty password, its digest", "", "D41D8CD98F00B204E9800998ECF8427E", true},
};

class PasswordCheck : public ::testing::TestWithParam<TPasswordCase> {};

TEST_P(PasswordCheck, AcceptsTheStoredDigestInEitherEncoding)
{
    const TPasswordCase& c = GetParam();
    EXPECT_EQ(PasswordMatches(QString::fromUtf8(c.Password), QString::fromLatin1(c.SecurityID)),
              c.Matches);
}

INSTANTIATE_TEST_SUITE_P(Cases, PasswordCheck, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TPasswordCase>& p) {
                             std::string name;
                             for (const char* c = p.param.Name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

} // namespace
