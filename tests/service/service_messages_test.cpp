// The sentences QuenlowS composes from the facts its layers report.
#include "service/host/service_messages.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "common/text.h"

namespace quenlow::service {
namespace {

// `subject` goes into `Error::About`. It is empty for faults where the message has no key or entry
// to name.
struct ProblemCase {
  ErrorCode code;
  std::string subject;
  const char* says;  // a piece that tells this fault from the others
};

// Every phonebook fault is one line that says where (file and line) and what to do, and names
// the key or entry involved, never a value.
TEST(ServiceMessages, EveryPhonebookProblemIsOneLineNamingFileAndLine) {
  // `kPhonebookValueAboveLimit` appears twice because the limit in the sentence depends on the
  // key: 60000 for `StepMs`, 86400000 for `dropafterms`. The lower-case row also checks that the
  // limit is found whatever the case of the key, and that the message repeats the key as it was
  // given.
  const ProblemCase cases[] = {
      {ErrorCode::kPhonebookNotUtf8, "", "UTF-8 ではありません"},
      {ErrorCode::kPhonebookLineNotUnderstood, "", "読み取れません"},
      {ErrorCode::kPhonebookKeyBeforeEntry, "User", "キー User が最初の [エントリー名] より前"},
      {ErrorCode::kPhonebookSectionNotClosed, "", "] で終わっていません"},
      {ErrorCode::kPhonebookEntryNameEmpty, "", "エントリー名が空です"},
      {ErrorCode::kPhonebookEntryNameTooLong, "", "256 文字より長い"},
      {ErrorCode::kPhonebookEntryNameRepeated, "本社", "エントリー名「本社」は、前のエントリー"},
      {ErrorCode::kPhonebookNotANumber, "StepMs", "StepMs の値が数値ではありません"},
      {ErrorCode::kPhonebookNumberTooLarge, "DropAfterMs", "DropAfterMs の値が大きすぎます"},
      {ErrorCode::kPhonebookNumberZero, "FailError", "FailError に 0 は使えません"},
      {ErrorCode::kPhonebookNotZeroOrOne, "Active", "Active の値は 0 か 1"},
      {ErrorCode::kPhonebookValueAboveLimit, "StepMs", "StepMs の値が大きすぎます。60000 以下"},
      {ErrorCode::kPhonebookValueAboveLimit, "dropafterms",
       "dropafterms の値が大きすぎます。86400000 以下"},
      {ErrorCode::kPhonebookTooManyStates, "States", "States に並べた状態が多すぎます。64 個以下"},
  };
  for (const auto& c : cases) {
    const Error error =
        Error(c.code).InFile("/srv/quenlow/phonebook.pbk").AtLine(7).About(c.subject);
    const std::string text = PhonebookProblemText(error);
    // `rfind` with position 0 can match only at the very start, so a result of 0 means "starts
    // with".
    EXPECT_EQ(text.rfind("QuenlowS: 電話帳 /srv/quenlow/phonebook.pbk の 7 行目", 0), 0U) << text;
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    EXPECT_TRUE(text::IsValidUtf8(text)) << text;
    EXPECT_TRUE(text.ends_with("ください。")) << "says what to do: " << text;
  }
}

TEST(ServiceMessages, APhonebookThatCannotBeReadNamesTheFileAndTheReason) {
  // Open and read failures share one sentence. The comparison is exact, so it also pins the
  // system's text for EACCES inside the parentheses.
  for (const ErrorCode code : {ErrorCode::kFileOpen, ErrorCode::kFileRead}) {
    const std::string text = PhonebookProblemText(Error(code).InFile("/srv/pb").WithErrno(EACCES));
    EXPECT_EQ(text,
              "QuenlowS: 電話帳 /srv/pb を読めません（Permission denied）。ファイルのアクセス権を"
              "確認してください。");
  }
}

// `system_error` is an errno value, or 0 where no system call failed and there is no reason to
// quote.
struct FileProblemCase {
  ErrorCode code;
  int system_error;
  const char* says;
};

TEST(ServiceMessages, APhonebookThatIsNoPhonebookFileSaysWhatItIsAndWhatToDo) {
  // The EMFILE row has the same code as the EACCES case above but needs other advice. The process
  // has run out of file descriptors, so the message must point to systemd's `LimitNOFILE` and not
  // to access rights.
  const FileProblemCase cases[] = {
      {ErrorCode::kFileNotRegular, 0, "/srv/pb は通常のファイルではないため、読みませんでした。"},
      {ErrorCode::kFileTooLarge, 0, "/srv/pb は 1 MiB を超えていて電話帳としては大きすぎるため"},
      {ErrorCode::kFileOpen, EMFILE, "LimitNOFILE"},
  };
  for (const auto& c : cases) {
    const std::string text =
        PhonebookProblemText(Error(c.code).InFile("/srv/pb").WithErrno(c.system_error));
    EXPECT_EQ(text.rfind("QuenlowS: 電話帳 /srv/pb ", 0), 0U) << text;
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("ください。")) << "says what to do: " << text;
  }
}

TEST(ServiceMessages, AnEventLogThatCannotTakeRecordsIsNamedWithWhatToDo) {
  // The three errors cover a wrong kind of file, a failed open and a failed write. ENOSPC shows
  // that a log which opened well can still refuse records later. All three must give the same
  // opening, the same consequence and some advice.
  for (const Error& error : {Error(ErrorCode::kFileNotRegular).InFile("/srv/log"),
                             Error(ErrorCode::kFileOpen).InFile("/srv/log").WithErrno(EACCES),
                             Error(ErrorCode::kFileWrite).InFile("/srv/log").WithErrno(ENOSPC)}) {
    const std::string text = EventLogProblemText(error);
    EXPECT_EQ(text.rfind("QuenlowS: QUENLOW_EVENT_LOG が指すイベント ログ /srv/log ", 0), 0U)
        << text;
    EXPECT_NE(text.find("イベントを記録できません"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("ください。")) << text;
  }
}

}  // namespace
}  // namespace quenlow::service
