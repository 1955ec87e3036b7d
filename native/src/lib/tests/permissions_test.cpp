// The app's permission tables as built: grants per window, the HTTP allow-list, the opener's
// schemes and the file-system scope with the escapes it must refuse.
#include <gtest/gtest.h>
#include <unistd.h>

#include "lib/config.h"
#include "test_support/plugin_host.h"
#include "shell/core/paths.h"

// Supplies this program's definition of the function, with an empty table. It stands outside the
// unnamed namespace because a member of app cannot be defined from inside it.
shell::AssetTable app::embedded_assets() { return {}; }

namespace {

using testing_support::TempHome;
namespace fs = std::filesystem;

// Built on the first call and then shared by the tests of this process. A file allowed through
// allow_picked() therefore goes into the shared tables, and no test here takes it out again.
const shell::Permissions& built() {
  static const shell::Permissions p = app::build_permissions();
  return p;
}

TEST(Grants, FloaterHasEveryGrantOfMainButTheEightMainOnly) {
  const auto& p = built();
  const std::set<std::string> main_only{"plugin:autostart|disable", "plugin:autostart|enable",
                                        "plugin:autostart|is_enabled", "plugin:updater|check",
                                        "plugin:updater|download", "plugin:updater|download_and_install",
                                        "plugin:updater|install", "plugin:window|first_screen_shown"};
  // 171 shared commands, the three of the session-token entry, and the eight of main alone.
  EXPECT_EQ(p.size(), 171u + 3u + 8u);
  // The size check alone would miss a command granted to the wrong window, so each main-only
  // command is checked from both sides.
  for (const auto& cmd : main_only) {
    EXPECT_TRUE(p.allowed(cmd, "main")) << cmd;
    EXPECT_FALSE(p.allowed(cmd, "floater")) << cmd;
  }
  for (const char* cmd : {"plugin:fs|write_file", "plugin:fs|read_file", "plugin:fs|open", "plugin:http|fetch",
                          "plugin:http|fetch_send", "plugin:store|set", "plugin:dialog|save", "plugin:opener|open_url",
                          "plugin:credentials|get", "plugin:path|resolve_directory", "plugin:resources|close",
                          "plugin:process|exit"}) {
    EXPECT_TRUE(p.allowed(cmd, "main")) << cmd;
    EXPECT_TRUE(p.allowed(cmd, "floater")) << cmd;
  }
  // The last entry ends in a space: command names must match exactly, with no trimming.
  for (const char* cmd : {"plugin:fs|read_dir", "plugin:fs|watch", "plugin:shell|execute", "plugin:fs|write_file "}) {
    EXPECT_FALSE(p.allowed(cmd, "main")) << cmd;
  }
  EXPECT_FALSE(p.allowed("plugin:fs|write_file", "other")) << "an unknown window has no grants";
}

// Builds a scope from pattern texts, so that both variants' lists can be tried in one build. A
// pattern that does not parse fails the test but is skipped, since EXPECT carries on and *p would
// then read an empty result.
shell::HttpScope scope_of(const std::vector<std::string>& patterns) {
  shell::HttpScope s;
  for (const auto& text : patterns) {
    auto p = shell::UrlPattern::parse(text);
    EXPECT_TRUE(p) << text;
    if (p) s.allow(*p);
  }
  return s;
}

// The flag picks the list regardless of the build, while built() holds the list of the variant
// being compiled. Adding or removing a pattern means changing these counts.
TEST(HttpAllowList, ElevenPatternsInDevelopmentSevenWithoutLoopbackAndTunnels) {
  EXPECT_EQ(app::http_allow_list(true).size(), 11u);
  EXPECT_EQ(app::http_allow_list(false).size(), 7u);
#if defined(VEV_DEV_BUILD) || defined(VEV_TEST_HOOKS)
  EXPECT_EQ(built().http.patterns().size(), 11u);
#else
  EXPECT_EQ(built().http.patterns().size(), 7u);
#endif
}

TEST(HttpAllowList, MatchesHostsSchemesAndPortsAsWritten) {
  const auto dev = scope_of(app::http_allow_list(true));
  const auto release = scope_of(app::http_allow_list(false));
  struct Case {
    const char* url;
    bool in_dev;
    bool in_release;
  } cases[] = {
      {"https://quorbel.lomarte.example/api/database/cloud/upload", true, true},
      {"https://api.quorbel.lomarte.example/x?y=1", true, true},
      {"https://dev.quorbel.lomarte.example/", true, true},
      {"https://QUORBEL.lomarte.EXAMPLE/api", true, true},
      {"https://quorbel.lomarte.example:443/api", true, true},
      {"https://quorbel.lomarte.example:8443/api", false, false},
      {"http://quorbel.lomarte.example/api", false, false},
      {"https://evil.quorbel.lomarte.example/api", false, false},
      {"https://quorbel.lomarte.example.evil.com/api", false, false},
      {"https://quorbel.lomarte.example@evil.com/api", false, false},
      {"https://user:pw@quorbel.lomarte.example/api", false, false},
      {"http://127.0.0.1:8787/api/health", true, false},
      {"http://localhost:1/x", true, false},
      {"https://127.0.0.1:8787/", false, false},
      {"http://127.0.0.2:8787/", false, false},
      {"https://bucket.s3.eu-west-1.amazonaws.com/key?X-Amz-Signature=abc", true, true},
      {"https://amazonaws.com/", false, false},
      {"https://notamazonaws.com/", false, false},
      {"https://abc.ngrok-free.app/api", true, false},
      {"https://abc.ngrok.app/api", true, false},
      {"https://tenant.sharepoint.com/f", true, true},
      {"https://x.1drv.ms/f", true, true},
      {"https://public.files.1drv.com/f", true, true},
      {"https://drive.google.com/uc?id=1", false, false},
      {"ftp://quorbel.lomarte.example/", false, false},
      {"not a url", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<bool>(dev.check(c.url)), c.in_dev) << c.url;
    EXPECT_EQ(static_cast<bool>(release.check(c.url)), c.in_release) << c.url;
  }
  // The error names the scheme and host alone. The path and the query, which may hold a token,
  // must stay out of it.
  auto refused = dev.check("https://example.org/private/path?token=secret");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "url not allowed on the configured scope: https://example.org");
}

TEST(HttpAllowList, RejectsMalformedPatterns) {
  for (const char* bad : {"https://host", "https://host/path/*", "ftp://host/*", "https://*/*", "https://host:80/*",
                          "https://a*b.com/*", "host/*"}) {
    EXPECT_FALSE(shell::UrlPattern::parse(bad)) << bad;
  }
}

// Schemes are compared without regard to case, both to accept (HTTPS) and to refuse (FILE). An
// allowed scheme is not enough: a missing host, a space or a line break still refuses the link.
TEST(OpenerScope, OpensWebMailAndPhoneLinksOnly) {
  const auto& opener = built().opener;
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://quorbel.lomarte.example/terms", true},
      {"http://example.org/", true},
      {"HTTPS://example.org/", true},
      {"mailto:support@example.org?subject=Hi", true},
      {"tel:+15551234567", true},
      {"file:///etc/passwd", false},
      {"FILE:///home/u/x.sh", false},
      {"javascript:alert(1)", false},
      {"data:text/html,<b>x</b>", false},
      {"ms-settings:privacy-microphone", false},
      {"vevuriviru://share/1", false},
      {"smb://server/share", false},
      {"https://", false},
      {"https://exa mple.org/", false},
      {"https://example.org/\n", false},
      {"/relative/path", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(static_cast<bool>(opener.check(c.url)), c.allowed) << c.url;
  // This scheme is refused with a message of its own that mentions Windows Settings.
  auto settings = opener.check("ms-settings:privacy-microphone");
  EXPECT_NE(settings.error().find("Windows Settings"), std::string::npos) << settings.error();
  auto secret = opener.check("file:///home/u/secret-token-abc");
  EXPECT_EQ(secret.error().find("secret-token-abc"), std::string::npos) << "the refusal never repeats the link";
}

class FsScopeTest : public ::testing::Test {
 protected:
  // Members are constructed in declaration order, so the temporary home is in place before the
  // resolver is made. Keep this order.
  TempHome home;
  shell::PathResolver resolver{"com.example.plugin-test"};
  const shell::FsScope& scope = built().fs;

  // With follow set, a link at the end of the path is judged by its target; otherwise the link
  // itself is judged.
  bool allowed(const std::string& path, bool follow = true) { return static_cast<bool>(scope.check(path, resolver, follow)); }
};

TEST_F(FsScopeTest, AllowsTheUsersFoldersAndRefusesEscapes) {
  const fs::path dl = home.downloads();
  testing_support::write_text(dl / "a.txt", "a");
  // A sibling of the home whose path begins with the same text. H + "2/x.txt" would pass a plain
  // prefix comparison, so whole path components have to be compared.
  fs::create_directories(home.root() / "home2");
  testing_support::write_text(home.root() / "home2" / "x.txt", "x");
  // Three links inside an allowed folder: two lead out of the home and one to another allowed
  // folder. The table expects the target to decide, not the place of the link.
  fs::create_symlink("/etc", dl / "to-etc");
  fs::create_symlink(home.home() / "Documents", dl / "to-docs");
  fs::create_symlink(home.root() / "home2", dl / "to-sibling");
  const std::string H = home.home().string();
  struct Case {
    std::string path;
    bool allowed;
  } cases[] = {
      {dl / "a.txt", true},
      {dl / "new.txt", true},
      {dl / "VevurIviru/1/abc/recording.wav", true},
      {H, true},
      {H + "/Music/x.mp3", true},
      {H + "/Downloads/../Documents/./n.txt", true},
      {dl / "to-docs" / "n.txt", true},
      {H + "/../home2/x.txt", false},
      {home.root() / "home2/x.txt", false},
      {H + "2/x.txt", false},
      {H + "/Downloads/../../home2/x.txt", false},
      {dl / "to-etc" / "passwd", false},
      {dl / "to-sibling" / "x.txt", false},
      {H + "/Downloads/missing/../../../../etc/passwd", false},
      {home.root() / "HOME" / "Downloads" / "a.txt", false},
      {"/etc/passwd", false},
      {"/", false},
      {"Downloads/a.txt", false},
      {"", false},
  };
  // Files that do not exist yet, such as new.txt, are allowed, so that they can be created.
  // Relative and empty paths are refused.
  for (const auto& c : cases) EXPECT_EQ(allowed(c.path), c.allowed) << c.path;
  auto refused = scope.check("/etc/passwd", resolver);
  EXPECT_NE(refused.error().find("forbidden path"), std::string::npos);
}

TEST_F(FsScopeTest, ALinkItselfMayBeExaminedOrRemovedWithoutFollowingIt) {
  fs::create_symlink("/etc/passwd", home.downloads() / "link");
  // Followed, the link stands for /etc/passwd and is refused.
  EXPECT_FALSE(allowed((home.downloads() / "link").string(), true));
  auto nofollow = scope.check((home.downloads() / "link").string(), resolver, false);
  ASSERT_TRUE(nofollow) << nofollow.error();
  // Without following, only the parent folder is resolved and the link's own name is put back, so
  // an operation on the result reaches the link and not its target.
  EXPECT_EQ(*nofollow, fs::canonical(home.downloads()) / "link");
}

TEST_F(FsScopeTest, AFilePickedInADialogIsAllowedAloneEvenOutsideTheFolders) {
  fs::create_directories(home.root() / "usb");
  const fs::path picked = home.root() / "usb" / "talk.wav";
  testing_support::write_text(picked, "RIFF");
  // Checked before the pick as well, to show that the later permission comes from allow_picked()
  // and not from the folder rules.
  EXPECT_FALSE(allowed(picked));
  scope.allow_picked(fs::canonical(picked));
  EXPECT_TRUE(allowed(picked));
  // The pick covers one file; its neighbour in the same folder stays refused.
  EXPECT_FALSE(allowed((home.root() / "usb" / "other.wav").string()));
}

TEST(CanonicalPath, ResolvesLinksKeepsMissingTailAndRefusesClimbingFromIt) {
  TempHome home;
  // The temporary folder may itself lie behind a link, so the expected paths are built from its
  // canonical form.
  const fs::path base = fs::canonical(home.root());
  fs::create_directories(base / "a/b");
  fs::create_symlink(base / "a/b", base / "l");
  // The link l becomes a/b, and the tail new/file, which does not exist, is kept as written.
  EXPECT_EQ(*shell::canonical_path((base / "l/new/file").string()), base / "a/b/new/file");
  EXPECT_EQ(*shell::canonical_path((base / "a/./b/../b//x").string()), base / "a/b/x");
  // Refused although base / "a" exists: what ".." means after a name that does not exist cannot be
  // settled on disk.
  EXPECT_FALSE(shell::canonical_path((base / "missing/../a").string()));
  EXPECT_TRUE(shell::path_within(base / "a/b", base / "a"));
  // "ab" begins with "a" as text but is a different folder.
  EXPECT_FALSE(shell::path_within(base / "ab", base / "a"));
}

}  // namespace
