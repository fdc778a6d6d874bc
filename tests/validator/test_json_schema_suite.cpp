// Runs the draft-07 JSON-Schema test suite (the Debian json-schema-test-suite
// package) against the schema validator: every required file, the optional format
// file of every standard format the validator knows, and the ECMAScript regex file.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>

#include <gtest/gtest.h>

#include "framework/JsonSchema.h"

namespace {

using Tarvelo::JsonSchema::json;
namespace fs = std::filesystem;

const std::string SuiteDir{ZU_SCHEMA_TEST_SUITE};
const std::string Draft7Dir{SuiteDir + "/tests/draft7"};

// Cases the validator is known to get wrong, as "file | group | case", each with why.
// Empty: every case of the files below passes.
const std::set<std::string> KnownFailures{};

json ReadJson(const std::string &Path) {
    std::ifstream In(Path);
    if (!In)
        throw std::runtime_error("cannot read " + Path);
    return json::parse(In);
}

// The suite's remote documents live in its remotes/ folder; the draft-07 meta-schema
// is a local copy.
void SuiteLoader(const std::string &Uri, json &Document) {
    static const std::string Remote{"http://localhost:1234/"};
    if (Uri == "http://json-schema.org/draft-07/schema")
        Document = ReadJson(std::string(ZU_VALIDATOR_TEST_DATA) + "/draft-07-schema.json");
    else if (Uri.compare(0, Remote.size(), Remote) == 0)
        Document = ReadJson(SuiteDir + "/remotes/" + Uri.substr(Remote.size()));
    else
        throw std::runtime_error("no local copy of " + Uri);
}

std::vector<std::string> SuiteFiles() {
    std::vector<std::string> Files;
    for (const auto &Entry : fs::directory_iterator(Draft7Dir))
        if (Entry.is_regular_file() && Entry.path().extension() == ".json")
            Files.push_back(Entry.path().filename().string());
    std::sort(Files.begin(), Files.end());
    for (const char *Optional :
         {"hostname", "ipv4", "ipv6", "uri", "date-time", "date", "time", "email", "json-pointer", "regex"})
        Files.push_back(std::string("optional/format/") + Optional + ".json");
    Files.push_back("optional/ecmascript-regex.json");
    return Files;
}

class SchemaSuite : public ::testing::TestWithParam<std::string> {};

TEST_P(SchemaSuite, FilePasses) {
    const std::string File = GetParam();
    int Passed = 0, Failed = 0, Known = 0;
    for (const auto &Group : ReadJson(Draft7Dir + "/" + File)) {
        const std::string GroupName = Group["description"];
        Tarvelo::JsonSchema::Validator V(SuiteLoader, Tarvelo::JsonSchema::DefaultStringFormatCheck);
        std::string CompileError;
        try {
            V.SetRootSchema(Group["schema"]);
        } catch (const std::exception &E) {
            CompileError = E.what();
        }
        for (const auto &Case : Group["tests"]) {
            const std::string Name = File + " | " + GroupName + " | " + Case["description"].get<std::string>();
            bool Valid = false;
            if (CompileError.empty()) {
                Tarvelo::JsonSchema::BasicErrorHandler H;
                V.Validate(Case["data"], H);
                Valid = !H;
            }
            bool Ok = CompileError.empty() && Valid == Case["valid"].get<bool>();
            if (Ok) {
                ++Passed;
            } else if (KnownFailures.count(Name)) {
                ++Known;
            } else {
                ++Failed;
                ADD_FAILURE() << Name << ": expected " << (Case["valid"].get<bool>() ? "valid" : "invalid")
                              << (CompileError.empty() ? "" : ", schema did not compile: " + CompileError);
            }
        }
    }
    std::cout << "draft7/" << File << ": " << Passed << " passed, " << Failed << " failed";
    if (Known)
        std::cout << ", " << Known << " known failures";
    std::cout << std::endl;
}

std::string CaseName(const ::testing::TestParamInfo<std::string> &Info) {
    std::string N;
    for (char C : Info.param.substr(0, Info.param.size() - 5))
        N += std::isalnum(static_cast<unsigned char>(C)) ? C : '_';
    return N;
}

INSTANTIATE_TEST_SUITE_P(Draft7, SchemaSuite, ::testing::ValuesIn(SuiteFiles()), CaseName);

} // namespace
