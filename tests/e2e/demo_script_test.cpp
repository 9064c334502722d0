// scripts/demo run headless on the build, as scripts/test runs it: its
// report must show the first start filling the cache and running the cache
// copy with /STARTEXE:, and the second start copying nothing.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <string>

#include "testing/LauncherRun.h"

namespace {

// The text from the line starting with `from` up to the line starting with
// `to` (or the end).
std::string Section(const std::string& text, const std::string& from, const std::string& to) {
  const size_t begin = text.find("\n" + from);
  if (begin == std::string::npos) return {};
  const size_t end = to.empty() ? std::string::npos : text.find("\n" + to, begin + 1);
  return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

TEST(DemoScriptTest, FirstStartFillsTheCacheAndTheSecondCopiesNothing) {
  testing_support::EnsureCoreApplication();

  QProcess demo;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("TAVELIN_DRIVES"));
  demo.setProcessEnvironment(env);
  demo.setProcessChannelMode(QProcess::MergedChannels);
  demo.start(QStringLiteral(TAVELIN_SOURCE_DIR "/scripts/demo"),
             {QStringLiteral("--headless"), QStringLiteral("--build"),
              QStringLiteral(TAVELIN_BUILD_DIR)});
  // The demo ends by itself within a minute.
  const bool ended = demo.waitForFinished(60000);
  if (!ended) {
    demo.kill();
    demo.waitForFinished(5000);
  }
  const std::string out = demo.readAll().toStdString();
  ASSERT_TRUE(ended) << out;
  EXPECT_EQ(demo.exitCode(), 0) << out;

  const std::string first = Section(out, "== First start", "== Second start");
  const std::string second = Section(out, "== Second start", "Demo finished");
  EXPECT_NE(first.find("| program file:   "), std::string::npos) << out;
  EXPECT_NE(first.find("/Tavelin Zelvat Cache/Tavelin_Zelvat.exe\n"), std::string::npos) << out;
  EXPECT_NE(first.find(":     /STARTEXE:S:\\Tavelin\\Tavelin Zelvat\n"), std::string::npos) << out;
  EXPECT_NE(first.find("| version:        2026.2.0.0\n"), std::string::npos) << out;
  EXPECT_NE(first.find("Cache gesamthaft neu kopieren"), std::string::npos) << out;
  EXPECT_NE(second.find("/Tavelin Zelvat Cache/Tavelin_Zelvat.exe\n"), std::string::npos) << out;
  EXPECT_NE(second.find("Nothing was copied"), std::string::npos) << out;
  EXPECT_NE(second.find("(empty line: no update reason found)"), std::string::npos) << out;

  // The demo removes its temporary folder.
  const std::string marker = "Demo installation in ";
  const size_t at = out.find(marker);
  ASSERT_NE(at, std::string::npos) << out;
  const std::string folder = out.substr(at + marker.size(), out.find(' ', at + marker.size()) -
                                                                at - marker.size());
  EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
}

}  // namespace
