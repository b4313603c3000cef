// How a word is cut at its slashes and the three forms written from the pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool.hpp"

namespace {

// Runs one word and returns the five lines of its report, without line ends.
std::vector<std::string> reportlines(const std::string& word) {
    // The word must be non-empty, free of white space and not quit itself; otherwise the output
    // would not hold exactly one report.
    const auto outcome = tool::run(word + "\nquit\n");
    tool::expectclean(outcome);
    std::string out = outcome.out;
    EXPECT_TRUE(out.starts_with(tool::prompt) && out.ends_with(tool::prompt)) << out;
    // Cuts one prompt off each end: the report starts one prompt's length in and is two prompts'
    // lengths shorter than the output.
    out = out.substr(tool::prompt.size(), out.size() - 2 * tool::prompt.size());
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < out.size();) {
        const std::size_t end = out.find('\n', start);
        EXPECT_NE(end, std::string::npos) << "a report line without its line end";
        // The expectation above does not stop the function, so the loop must be left here: npos +
        // 1 wraps to 0, and the scan would start again from the beginning without end.
        if (end == std::string::npos) {
            break;
        }
        lines.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(lines.size(), 5U) << out;
    lines.resize(5);
    return lines;
}

// A word and the three fields expected from it; a field that the word lacks is an empty string,
// the same as one left empty between slashes.
struct Split {
    std::string text;
    std::string month;
    std::string day;
    std::string year;
};

void PrintTo(const Split& split, std::ostream* out) {
    *out << testing::PrintToString(split.text);
}

class Splitting : public testing::TestWithParam<Split> {};

TEST_P(Splitting, EchoesTheTextAndItsThreeFields) {
    // The names bind by position, so they must follow the order in which Split declares its
    // members.
    const auto& [text, month, day, year] = GetParam();
    const auto lines = reportlines(text);
    EXPECT_EQ(lines[0], text + " is the original date");
    EXPECT_EQ(lines[1], month + " is the month " + day + " is the day " + year + " is the year");
}

// The first two slashes end month and day, and a third ends the year. In 6/11/08/77 the 77 is in
// no field, though the first report line still echoes it. No name generator is given, so the tests
// are numbered by position and inserting a case renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    , Splitting,
    testing::Values(Split{"6/11/08", "6", "11", "08"}, Split{"12/25/99", "12", "25", "99"},
                    Split{"6/11/2008", "6", "11", "2008"}, Split{"06/01/08", "06", "01", "08"},
                    Split{"7/4", "7", "4", ""}, Split{"6", "6", "", ""},
                    Split{"6/11/", "6", "11", ""}, Split{"6//08", "6", "", "08"},
                    Split{"/11/08", "", "11", "08"}, Split{"/", "", "", ""},
                    Split{"//", "", "", ""}, Split{"///", "", "", ""},
                    Split{"6/11/08/77", "6", "11", "08"}, Split{"a/b/c/d/e", "a", "b", "c"},
                    Split{"Quit", "Quit", "", ""}));

struct Forms {
    std::string word;
    std::string european;
    std::string american;
    std::string full;
};

void PrintTo(const Forms& forms, std::ostream* out) {
    *out << testing::PrintToString(forms.word);
}

class Printing : public testing::TestWithParam<Forms> {};

TEST_P(Printing, WritesTheEuropeanAmericanAndFullForms) {
    const auto& [word, european, american, full] = GetParam();
    const auto lines = reportlines(word);
    EXPECT_EQ(lines[2], european + " is the European way of printing");
    EXPECT_EQ(lines[3], american + " is the American way of printing");
    EXPECT_EQ(lines[4], full + " is the full way of printing");
}

// For 1/2/ the year is empty: the European form keeps its last hyphen, 2-1-, and the full form
// pads day and month and ends in the bare 20, giving 02-01-20. In 10/100/1 no field but the year
// has one character, and the year is not padded, so the result is 100-10-201. An empty field is
// not padded either, as /11/08 shows with 11--2008.
INSTANTIATE_TEST_SUITE_P(
    , Printing,
    testing::Values(Forms{"6/11/08", "11-6-08", "June 11, 2008", "11-06-2008"},
                    Forms{"12/25/99", "25-12-99", "December 25, 2099", "25-12-2099"},
                    Forms{"1/2/", "2-1-", "January 2, 20", "02-01-20"},
                    // Months are matched as text: 06, 13, 0 and words have no name.
                    Forms{"06/01/08", "01-06-08", " 01, 2008", "01-06-2008"},
                    Forms{"13/5/10", "5-13-10", " 5, 2010", "05-13-2010"},
                    Forms{"0/5/10", "5-0-10", " 5, 2010", "05-00-2010"},
                    // A day 0 is one character like any other.
                    Forms{"1/0/08", "0-1-08", "January 0, 2008", "00-01-2008"},
                    Forms{"June/5/10", "5-June-10", " 5, 2010", "05-June-2010"},
                    // The year is never zero-filled; 20 goes before whatever it is.
                    Forms{"8/8/8", "8-8-8", "August 8, 208", "08-08-208"},
                    Forms{"12/25/123", "25-12-123", "December 25, 20123", "25-12-20123"},
                    Forms{"6/11/2008", "11-6-2008", "June 11, 202008", "11-06-202008"},
                    Forms{"6//08", "-6-08", "June , 2008", "-06-2008"},
                    Forms{"/11/08", "11--08", " 11, 2008", "11--2008"},
                    // A leading zero goes on any one-character text, and only on those.
                    Forms{"x", "-x-", " , 20", "-0x-20"}, Forms{"/", "--", " , 20", "--20"},
                    Forms{"10/100/1", "100-10-1", "October 100, 201", "100-10-201"},
                    Forms{"\xc3\xa9/\xff/", "\xff-\xc3\xa9-", " \xff, 20", "0\xff-\xc3\xa9-20"}));

// The keys are written without a leading zero. Going through 10, 11 and 12 also shows that a month
// is matched as a whole and not by its first digit, which would make all three January.
TEST(MonthNames, EveryKeyFromOneToTwelveHasItsName) {
    const std::vector<std::string> names = {"January",   "February", "March",    "April",
                                            "May",       "June",     "July",     "August",
                                            "September", "October",  "November", "December"};
    for (std::size_t month = 1; month <= names.size(); ++month) {
        const std::string key = std::to_string(month);
        SCOPED_TRACE(key);
        EXPECT_EQ(reportlines(key + "/1/01")[3],
                  names[month - 1] + " 1, 2001 is the American way of printing");
    }
}

}  // namespace
