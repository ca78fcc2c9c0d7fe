// SPDX-License-Identifier: ISC
// Writes a realistic export of the earlier release to standard output, of
// about the size asked for, the same bytes for the same seed:
//   make_export SIZE_IN_BYTES [SEED]
// A tree of people under a few organizational units, about 1.76 KB and 41
// lines an entry, values folded at 76 columns, some base64 values and a few
// photos; every entry carries its inherited ACL and owner lines, and about
// one in ten holds its own ACL with its aclsource spelled in other case and
// spacing than its dn.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr std::size_t fold_width = 76;

const char* const first_names[] = {"Ada", "Alan", "Grace", "Edsger", "Barbara", "Donald", "Frances", "Ken",
                                   "Dennis", "Margaret", "John", "Radia", "Niklaus", "Leslie", "Shafi", "Tony"};
const char* const last_names[] = {"Lovelace", "Turing", "Hopper", "Dijkstra", "Liskov", "Knuth", "Allen",
                                  "Thompson", "Ritchie", "Hamilton", "McCarthy", "Perlman", "Wirth", "Lamport",
                                  "Goldwasser", "Hoare"};
const char* const units[] = {"People", "Engineering", "Human Resources Payroll and Benefits Records", "Sales",
                             "Operations and Facilities Management Department of the Northern Region", "Legal"};
const char* const words[] = {"directory", "migration", "access", "control", "replica", "schema", "naming",
                             "context", "entry", "attribute", "server", "release", "export", "policy"};
// Text values that an export writes in base64, being UTF-8 beyond ASCII.
const char* const accented_words[] = {"r\xC3\xA9plica", "\xC3\xBC" "bersicht", "se\xC3\xB1" "al", "\xC3\xA5" "tkomst",
                                      "za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87", "\xCE\xBA\xCE\xAD\xCE\xBD\xCF\x84\xCF\x81\xCE\xBF",
                                      "\xE7\x9B\xAE\xE5\xBD\x95"};

class export_writer {
public:
    explicit export_writer(std::uint64_t seed) : random_(seed) {}

    std::size_t written() const { return written_; }

    void line(const std::string& type, const std::string& value, bool base64 = false)
    {
        std::string whole = type + (base64 ? ":: " : ": ") + value;
        put(whole.substr(0, fold_width));
        put("\n");
        for (std::size_t at = fold_width; at < whole.size(); at += fold_width - 1) {
            put(" ");
            put(whole.substr(at, fold_width - 1));
            put("\n");
        }
    }

    void put(const std::string& text)
    {
        std::fwrite(text.data(), 1, text.size(), stdout);
        written_ += text.size();
    }

    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

    std::string sentence(std::size_t count)
    {
        std::string text;
        for (std::size_t i = 0; i < count; ++i)
            text += std::string(i ? " " : "") + words[pick(std::size(words))];
        return text;
    }

    // Random bytes, for binary values such as photos.
    std::string base64_of_random(std::size_t bytes)
    {
        std::string text;
        for (std::size_t i = 0; i < bytes / 3 * 4; ++i)
            text.push_back(base64_alphabet[pick(64)]);
        return text;
    }

    // A sentence of `count` words, some of them beyond ASCII, so that a text
    // attribute holds valid UTF-8.
    std::string utf8_sentence(std::size_t count)
    {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
            text += i ? " " : "";
            text += pick(3) == 0 ? accented_words[pick(std::size(accented_words))] : words[pick(std::size(words))];
        }
        return text;
    }

    static constexpr char base64_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

private:
    std::mt19937_64 random_;
    std::size_t written_ = 0;
};

std::string base64_of(const std::string& bytes)
{
    std::string text;
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t left = bytes.size() - at;
        std::uint32_t group = static_cast<unsigned char>(bytes[at]) << 16;
        if (left > 1)
            group |= static_cast<unsigned char>(bytes[at + 1]) << 8;
        if (left > 2)
            group |= static_cast<unsigned char>(bytes[at + 2]);
        for (std::size_t i = 0; i < 4; ++i)
            text.push_back(i <= left ? export_writer::base64_alphabet[(group >> (18 - 6 * i)) & 63] : '=');
    }
    return text;
}

// The same DN as the dn line writes it, in capitals and with blanks.
std::string respelled(const std::string& dn)
{
    std::string text;
    for (char c : dn) {
        text.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
        if (c == ',')
            text.push_back(' ');
    }
    return text;
}

const std::string root = "o=Example Corp,c=US";
const std::string admins = "cn=Directory Admins,ou=Groups," + root;

void write_entry(export_writer& out, std::size_t number)
{
    const std::string unit = std::string("ou=") + units[out.pick(std::size(units))] + "," + root;
    const std::string name = std::string(first_names[out.pick(std::size(first_names))]) + " " +
                             last_names[out.pick(std::size(last_names))] + " " + std::to_string(number);
    const std::string dn = "cn=" + name + "," + unit;
    const bool own_acl = out.pick(10) == 0;
    out.line("dn", dn);
    out.line("aclsource", own_acl ? respelled(dn) : root);
    out.line("aclpropagate", "TRUE");
    out.line("aclentry", "group:CN=ANYBODY:normal:rsc");
    out.line("aclentry", "access-id:" + admins + ":object:ad:normal:rwsc:sensitive:rwsc:critical:rwsc");
    if (own_acl)
        out.line("aclentry", "access-id:" + dn + ":normal:rwsc");
    out.line("ownersource", out.pick(4) == 0 ? unit : root);
    out.line("ownerpropagate", "TRUE");
    out.line("entryowner", "access-id:" + admins);
    if (out.pick(5) == 0)
        out.line("inheritOnCreate", "TRUE");
    out.line("objectclass", "top");
    out.line("objectclass", "person");
    out.line("objectclass", "organizationalPerson");
    out.line("objectclass", "inetOrgPerson");
    out.line("cn", name);
    out.line("sn", last_names[out.pick(std::size(last_names))]);
    out.line("mail", "user" + std::to_string(number) + "@example.com");
    // A directory holds each value of an attribute once: a value drawn again
    // gets the line's number, which keeps the random draws as they were.
    std::set<std::string> values;
    const auto distinct = [&values](std::string value, std::size_t i) {
        if (!values.insert(value).second)
            value += " " + std::to_string(i);
        values.insert(value);
        return value;
    };
    const std::size_t ordinary = 8 + out.pick(18);
    for (std::size_t i = 0; i < ordinary; ++i) {
        switch (out.pick(6)) {
        case 0:
            out.line("description", base64_of(distinct(out.utf8_sentence(3 + out.pick(10)), i)), true);
            break;
        case 1:
            out.line("telephoneNumber", distinct("+1 555 " + std::to_string(1000 + out.pick(9000)), i));
            break;
        default:
            out.line("description", distinct(out.sentence(2 + out.pick(12)), i));
        }
    }
    if (out.pick(500) == 0)
        out.line("jpegPhoto", out.base64_of_random(2000 + out.pick(8000)), true);
    out.put("\n");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s SIZE_IN_BYTES [SEED]\n", argv[0]);
        return 2;
    }
    const std::size_t size = std::strtoull(argv[1], nullptr, 10);
    export_writer out(argc == 3 ? std::strtoull(argv[2], nullptr, 10) : 1);
    static char buffer[1 << 20];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    out.put("version: 1\n\n");
    out.put("dn: CN=LOCALHOST\nobjectclass: top\nobjectclass: container\ncn: localhost\n\n");
    out.line("dn", root);
    out.line("aclsource", root);
    out.line("aclentry", "access-id:" + admins + ":object:ad:normal:rwsc:sensitive:rwsc:critical:rwsc");
    out.line("ownersource", root);
    out.line("entryowner", "access-id:" + admins);
    out.line("objectclass", "top");
    out.line("objectclass", "organization");
    out.line("o", "Example Corp");
    out.put("\n");
    for (std::size_t number = 1; out.written() < size; ++number)
        write_entry(out, number);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
