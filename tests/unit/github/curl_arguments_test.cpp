#include <gtest/gtest.h>

#include "github/curl_request.h"
#include "github/github_settings.h"
#include "github/network_git.h"
#include "github/push.h"

namespace {

using Args = std::vector<std::string>;

TEST(CurlArguments, TheTokenAndTheBodyAreReadFromStandardInputNeverGivenOnTheLine) {
  EXPECT_EQ(github::curl_arguments("GET", "https://api.github.com/user", true, false),
            (Args{"-sS", "--max-time", "30", "-X", "GET", "https://api.github.com/user", "-H", "Accept: application/json",
                  "-H", "User-Agent: Pellmar-Desktop", "-K", "-", "-w", "\n%{http_code}"}));
  EXPECT_EQ(github::curl_arguments("POST", "https://github.com/login/device/code", false, true),
            (Args{"-sS", "--max-time", "30", "-X", "POST", "https://github.com/login/device/code", "-H",
                  "Accept: application/json", "-H", "User-Agent: Pellmar-Desktop", "-K", "-", "-H",
                  "Content-Type: application/json", "-w", "\n%{http_code}"}));
  const auto bare = github::curl_arguments("GET", "https://api.github.com/x", false, false);
  EXPECT_EQ(Args(bare.begin() + 10, bare.end()), (Args{"-w", "\n%{http_code}"}));
  EXPECT_EQ(github::curl_stdin_config(std::nullopt, std::nullopt), "");
}

TEST(ClientId, FormatTakesSixteenToSixtyFourLettersDigitsAndPoints) {
  const struct {
    std::string id;
    bool valid;
  } cases[] = {
      {"0123456789abcdef0123", true},
      {"Iv1.0123456789abcdef", true},
      {std::string(16, 'a'), true},
      {std::string(64, 'Z'), true},
      {"", false},
      {"abc", false},
      {std::string(15, 'a'), false},
      {std::string(65, 'a'), false},
      {"0123456789abcdef-012", false},
      {"0123456789abcdef_012", false},
      {"0123456789 abcdef012", false},
      {"0123456789abcdéf0123", false},
  };
  for (const auto& c : cases) EXPECT_EQ(github::is_valid_client_id(c.id), c.valid) << c.id;
  const std::string builtin = github::builtin_client_id();
  EXPECT_EQ(builtin.size(), 20u);
  EXPECT_EQ(builtin.find_first_not_of("0123456789abcdef"), std::string::npos) << builtin;
}

TEST(NetworkErrors, AreFoundByTheirMarkersInAnyLetterCase) {
  const struct {
    std::string text;
    bool network;
  } cases[] = {
      {"fatal: unable to access 'https://github.com/o/r.git/': Could not resolve host: github.com", true},
      {"error: RPC failed; curl 56 Recv failure: Connection was RESET", true},
      {"fatal: unable to access 'x': SSL certificate problem", true},
      {"Operation Timed Out after 30000 milliseconds", true},
      {"git: read TIMEOUT", true},
      {"Failed to connect to 127.0.0.1 port 7897", true},
      {"send failure 10054", true},
      {"error 10060", true},
      {"! [rejected]        main -> main (fetch first)\nerror: failed to push some refs", false},
      {"fatal: could not read Username for 'https://github.com': terminal prompts disabled", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(github::is_network_error(c.text), c.network) << c.text;
}

TEST(PushCredentials, TheTokenTravelsOnlyAsBase64BasicCredentialsInTheEnvironment) {
  // Redirects are not followed, under the key of the whole URL, which no file's key outranks.
  const backup::GitEnvironment expected = {{"GIT_CONFIG_COUNT", "3"},
                                           {"GIT_CONFIG_KEY_0", "credential.helper"},
                                           {"GIT_CONFIG_VALUE_0", ""},
                                           {"GIT_CONFIG_KEY_1", "http.https://github.com/.extraHeader"},
                                           {"GIT_CONFIG_VALUE_1", "Authorization: Basic eC1hY2Nlc3MtdG9rZW46Z2hvX2FiYw=="},
                                           {"GIT_CONFIG_KEY_2", "http.https://github.com/o/r.git.followRedirects"},
                                           {"GIT_CONFIG_VALUE_2", "false"},
                                           {"GIT_TERMINAL_PROMPT", "0"}};
  EXPECT_EQ(github::push_credentials_environment("https://github.com/o/r.git", "gho_abc"), expected);
}

}  // namespace
