// SPDX-License-Identifier: ISC
#include "dn/attribute_types.h"

#include "dn/normalize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace aclstrip::dn {
namespace {

using namespace std::string_view_literals;

struct lookup_case {
    std::string_view type;
    std::optional<std::string_view> canonical;  // absent: outside the table
    matching_rule rule = matching_rule::case_ignore;
    bool generalized_time = false;
};

TEST(find_type, gives_each_name_and_oid_its_types_first_name_and_rule)
{
    const lookup_case cases[] = {
        {"cn", "cn"},
        {"commonname", "cn"},
        {"2.5.4.3", "cn"},
        {"mail", "mail"},
        {"rfc822mailbox", "mail"},
        {"email", "emailaddress"},
        {"pkcs9email", "emailaddress"},
        {"1.2.840.113549.1.9.1", "emailaddress"},
        {"fax", "facsimiletelephonenumber"},
        {"co", "co"},
        {"friendlycountryname", "co"},
        {"2.5.4.13", "description"},
        {"1.3.6.1.1.1.1.27", "nismapentry"},
        {"2.16.840.1.113730.3.1.216", "userpkcs12"},
        {"telephonenumber", "telephonenumber", matching_rule::telephone_number},
        {"2.5.4.20", "telephonenumber", matching_rule::telephone_number},
        {"mobiletelephonenumber", "mobile", matching_rule::telephone_number},
        {"hometelephonenumber", "homephone", matching_rule::telephone_number},
        {"pager", "pager", matching_rule::telephone_number},
        {"x121address", "x121address", matching_rule::numeric_string},
        {"internationalisdnnumber", "internationalisdnnumber", matching_rule::numeric_string},
        {"2.5.4.25", "internationalisdnnumber", matching_rule::numeric_string},
        {"aliasedentryname", "aliasedobjectname", matching_rule::distinguished_name},
        {"0.9.2342.19200300.100.1.10", "manager", matching_rule::distinguished_name},
        {"creatorsname", "creatorsname", matching_rule::distinguished_name},
        {"uniquemember", "uniquemember", matching_rule::name_and_optional_uid},
        {"postaladdress", "postaladdress", matching_rule::case_ignore_list},
        {"c-postaladdress", "c-postaladdress", matching_rule::case_ignore_list},  // by its supertype
        {"c-telephonenumber", "c-telephonenumber", matching_rule::telephone_number},
        {"favoritedrink", "drink"},
        {"createtimestamp", "createtimestamp", matching_rule::case_ignore, true},
        {"2.5.18.2", "modifytimestamp", matching_rule::case_ignore, true},
        {"pwdlastsuccess", "pwdlastsuccess", matching_rule::case_ignore, true},
        {"1.3.6.1.4.1.4203.666.1.55.25", "monitorconnectionstarttime", matching_rule::case_ignore, true},
        {"saslauthzto", "authzto"},                                  // built in without a schema file
        {"1.3.6.1.4.1.4203.666.1.9", "authzfrom"},
        {"openldapaci", "openldapaci"},
        {"monitorsuperiordn", "monitorsuperiordn", matching_rule::distinguished_name},
        {"2.5.18.6", "subtreespecification"},
        {"2.5.4.0", "objectclass"},
        {"samaccountname", "samaccountname"},
        {"CN", std::nullopt},                   // the caller writes types in lower case
        {"c", "c"},
        {"cnn", std::nullopt},
        {"c\0"sv, std::nullopt},
        {"", std::nullopt},
        {"2.5.4", std::nullopt},
        {"1.3.6.1.1.1.1.25", std::nullopt},     // no NIS type has it
        {"olcaccess", std::nullopt},            // the server's configuration is no directory data
        {"aclentry", std::nullopt},
    };
    for (const lookup_case& c : cases) {
        SCOPED_TRACE(std::string(c.type));
        const type_alias* alias = find_type(c.type);
        if (is_frequent_type(c.type)) {
            ASSERT_NE(alias, nullptr);
            EXPECT_EQ(alias->canonical, c.type);
            EXPECT_EQ(alias->rule, matching_rule::case_ignore);
        }
        ASSERT_EQ(alias != nullptr, c.canonical.has_value());
        if (alias == nullptr)
            continue;
        EXPECT_EQ(alias->name, c.type);
        EXPECT_EQ(alias->canonical, *c.canonical);
        EXPECT_EQ(alias->rule, c.rule);
        EXPECT_EQ(alias->generalized_time, c.generalized_time);
        EXPECT_EQ(find_type(alias->canonical)->canonical, alias->canonical);
    }
}

std::string lower(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return result;
}

std::string upper(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return result;
}

// Every spelling of a type in an RDN: each name and the OID as the table
// holds them, in capitals, and the OID after "OID.".
std::vector<std::string> spellings(const std::vector<std::string_view>& aliases)
{
    std::vector<std::string> all;
    for (std::string_view alias : aliases) {
        all.emplace_back(alias);
        all.push_back(upper(alias));
        if (alias[0] >= '0' && alias[0] <= '9')
            all.push_back("OID." + std::string(alias));
    }
    return all;
}

// Every name and OID of every type names it in a DN, whichever of them the
// other DN uses; types differ from each other.
TEST(find_type, every_name_and_oid_of_a_type_matches_every_other)
{
    std::map<std::string_view, std::vector<std::string_view>> types;
    for (const type_alias& alias : all_type_aliases())
        types[alias.canonical].push_back(alias.name);
    std::size_t oids = 0;
    std::optional<std::string> previous;
    for (const auto& [canonical, aliases] : types) {
        SCOPED_TRACE(std::string(canonical));
        const std::vector<std::string> all = spellings(aliases);
        const std::optional<std::string> first = dn_normalize_esc(all.front() + "=Value 1,o=X");
        ASSERT_TRUE(first);
        for (const std::string& a : all)
            for (const std::string& b : all)
                EXPECT_EQ(dn_normalize_esc(a + "=Value 1,o=X"), dn_normalize_esc(b + "=value 1, O=x")) << a << " " << b;
        EXPECT_NE(first, previous);
        previous = first;
        oids += static_cast<std::size_t>(std::count_if(
            aliases.begin(), aliases.end(), [](std::string_view alias) { return alias[0] >= '0' && alias[0] <= '9'; }));
    }
    EXPECT_EQ(oids, types.size()) << "each type has one OID";
    RecordProperty("types", static_cast<int>(types.size()));
    RecordProperty("names", static_cast<int>(all_type_aliases().size() - oids));
    RecordProperty("oids", static_cast<int>(oids));
}

// The schema files that a directory server ships, read as the server reads
// them, to check the table against.
class schema_files {
public:
    struct definition {
        std::string oid;
        std::vector<std::string> names;
        std::string equality, syntax, supertype;
    };

    explicit schema_files(const std::filesystem::path& directory)
    {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(directory))
            if (entry.path().extension() == ".schema")
                files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const auto& file : files)
            read(file);
    }

    const std::vector<definition>& definitions() const { return definitions_; }

    // What the type's values match by: its equality rule, or its syntax
    // when it has none, either of them from its supertypes when it names
    // none.
    matching_rule rule_of(const definition& type) const
    {
        static const std::map<std::string, matching_rule> by_equality = {
            {"distinguishedNameMatch", matching_rule::distinguished_name},
            {"uniqueMemberMatch", matching_rule::name_and_optional_uid},
            {"caseIgnoreListMatch", matching_rule::case_ignore_list},
            {"caseExactListMatch", matching_rule::case_ignore_list},
            {"numericStringMatch", matching_rule::numeric_string},
            {"telephoneNumberMatch", matching_rule::telephone_number}};
        static const std::map<std::string, matching_rule> by_syntax = {
            {"1.3.6.1.4.1.1466.115.121.1.12", matching_rule::distinguished_name},
            {"1.3.6.1.4.1.1466.115.121.1.34", matching_rule::name_and_optional_uid},
            {"1.3.6.1.4.1.1466.115.121.1.41", matching_rule::case_ignore_list},
            {"1.3.6.1.4.1.1466.115.121.1.36", matching_rule::numeric_string},
            {"1.3.6.1.4.1.1466.115.121.1.50", matching_rule::telephone_number}};
        const std::string equality = inherited(type, &definition::equality);
        const auto& table = equality.empty() ? by_syntax : by_equality;
        const auto found = table.find(equality.empty() ? inherited(type, &definition::syntax) : equality);
        return found == table.end() ? matching_rule::case_ignore : found->second;
    }

private:
    std::string inherited(const definition& type, std::string definition::*field) const
    {
        const definition* at = &type;
        for (int depth = 0; depth < 10 && (at->*field).empty() && !at->supertype.empty(); ++depth) {
            const auto found = by_name_.find(lower(at->supertype));
            if (found == by_name_.end())
                break;
            at = &definitions_[found->second];
        }
        return at->*field;
    }

    // The statements of a file, each joined into one line. core, cosine and
    // nis comment out the definitions that the server builds in; those
    // count too.
    static std::vector<std::string> statements(const std::filesystem::path& file)
    {
        const std::string name = file.filename().string();
        const bool built_in_commented = name == "core.schema" || name == "cosine.schema" || name == "nis.schema";
        std::ifstream in(file);
        std::vector<std::string> found;
        std::string line;
        int depth = 0;
        while (std::getline(in, line)) {
            if ((depth > 0 || built_in_commented) && line.rfind("#", 0) == 0)
                line.erase(0, std::min(line.size(), line.find_first_not_of(depth > 0 ? "#" : "# \t")));
            const std::string head = lower(line.substr(0, 16));
            if (depth == 0 && head.rfind("attributetype", 0) != 0 && head.rfind("objectidentifier", 0) != 0)
                continue;
            if (depth == 0)
                found.emplace_back();
            found.back() += " " + line;
            depth += static_cast<int>(std::count(line.begin(), line.end(), '(')) -
                     static_cast<int>(std::count(line.begin(), line.end(), ')'));
        }
        return found;
    }

    std::string resolved(std::string oid) const
    {
        const std::size_t colon = oid.find(':');
        const auto found = macros_.find(oid.substr(0, colon));
        if (found != macros_.end())
            oid = found->second + (colon == std::string::npos ? "" : "." + oid.substr(colon + 1));
        return oid;
    }

    // The words of a statement; a quoted string is one word, with its
    // opening quote.
    static std::vector<std::string> words_of(std::string_view text)
    {
        std::vector<std::string> words;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text[at] == '\'' ? text.find('\'', at + 1)
                                                      : text.find_first_of(" \t()'", at);
            if (end == at) {
                ++at;
                continue;
            }
            words.emplace_back(text.substr(at, end == std::string_view::npos ? end : end - at));
            at = end == std::string_view::npos ? text.size() : end + (text[at] == '\'' ? 1 : 0);
        }
        return words;
    }

    void read(const std::filesystem::path& file)
    {
        for (const std::string& statement : statements(file)) {
            const std::vector<std::string> words = words_of(statement);
            if (lower(words[0]) == "objectidentifier") {
                macros_[words[1]] = resolved(words[2]);
                continue;
            }
            definition type;
            type.oid = resolved(words[1]);
            std::string keyword;
            for (std::size_t i = 2; i < words.size(); ++i) {
                const bool quoted = words[i].front() == '\'';
                const std::string word = quoted ? words[i].substr(1) : words[i];
                if (!quoted && (word == "NAME" || word == "DESC" || word == "EQUALITY" || word == "SYNTAX" ||
                                word == "SUP" || word == "ORDERING" || word == "SUBSTR" || word == "USAGE"))
                    keyword = word;
                else if (keyword == "NAME")
                    type.names.push_back(word);
                else if (keyword == "EQUALITY" && type.equality.empty())
                    type.equality = word;
                else if (keyword == "SYNTAX" && type.syntax.empty())
                    type.syntax = resolved(word.substr(0, word.find('{')));
                else if (keyword == "SUP" && type.supertype.empty())
                    type.supertype = word;
            }
            for (const std::string& type_name : type.names)
                by_name_.emplace(lower(type_name), definitions_.size());
            definitions_.push_back(type);
        }
    }

    std::vector<definition> definitions_;
    std::map<std::string, std::size_t> by_name_;
    std::map<std::string, std::string> macros_;
};

TEST(find_type, knows_every_type_of_the_schema_files_a_server_ships)
{
    const char* root = std::getenv("OPENLDAP_ROOT");
    const std::filesystem::path directory = std::filesystem::path(root != nullptr ? root : "/") / "etc/ldap/schema";
    if (!std::filesystem::is_directory(directory))
        GTEST_SKIP() << directory << " is missing: Debian's slapd installs it";
    const schema_files schemas(directory);
    ASSERT_GT(schemas.definitions().size(), 1000u);
    for (const schema_files::definition& type : schemas.definitions()) {
        SCOPED_TRACE(type.oid);
        const type_alias* by_oid = find_type(type.oid);
        ASSERT_NE(by_oid, nullptr);
        for (const std::string& name : type.names) {
            const type_alias* by_name = find_type(lower(name));
            ASSERT_NE(by_name, nullptr) << name;
            EXPECT_EQ(by_name->canonical, by_oid->canonical) << name;
        }
        EXPECT_EQ(by_oid->rule, schemas.rule_of(type));
    }
}

}  // namespace
}  // namespace aclstrip::dn
