// The marking-code lists of the 2.2 session: the ControlMarks reader and
// the CheckResults writer.

#include "onec/ControlMark.h"

#include <gtest/gtest.h>

#include <string>

#include "onec/XmlUtils.h"
#include "onec/tests/OnecTestSupport.h"

namespace {

TEST(ControlMark, ReadsEveryChildAsAMarkAndDestuffsTheCode) {
  TControlMarks marks;
  // In this raw string each \x1d is four plain characters, as it stands in the package, so the 1Dh
  // byte expected below can only come from the decoding in Load. The children are named A and B to
  // show that the element name plays no part.
  marks.Load(R"(<ControlMarks><A GUID="1" MarkingCode="01\x1d21\x1d" State="2"/>)"
             R"(<B GUID="2" MarkingCode="plain\x1" State="3"/></ControlMarks>)");
  ASSERT_EQ(marks.Count(), 2);
  EXPECT_EQ(marks.Items(0).GUID, "1");
  // The literal is split because a C++ hex escape takes every hex digit after it: unsplit, \x1d21
  // would be read as one escape.
  EXPECT_EQ(marks.Items(0).MarkingCode,
            "01\x1d"
            "21\x1d");
  EXPECT_EQ(marks.Items(0).State, 2);
  EXPECT_EQ(marks.Items(1).MarkingCode, "plain\\x1") << "no whole escape, taken unchanged";
  EXPECT_EQ(marks.Items(1).Owner(), &marks);

  // Loading into the same object replaces its marks: the count falls from 2 to 0 instead of
  // staying.
  marks.Load("<ControlMarks/>");
  EXPECT_EQ(marks.Count(), 0);
  EXPECT_THROW(marks.Load("<Marks/>"), EXmlError);
}

TEST(ControlMark, AFailingMarkIsDroppedAndTheEarlierOnesStay) {
  TControlMarks marks;
  try {
    marks.Load(R"(<ControlMarks><M GUID="1" MarkingCode="a" State="1"/>)"
               R"(<M GUID="2" MarkingCode="b"/><M GUID="3" MarkingCode="c" State="1"/>)"
               R"(</ControlMarks>)");
    ADD_FAILURE() << "loaded a mark without State";
  } catch (const EXmlError& e) {
    EXPECT_STREQ(e.what(), "No XML attribute State");
  }
  // One mark means that loading stopped at the second: the third is complete, yet it isn't in the
  // list either. A caller that catches the error still holds the marks read before it.
  ASSERT_EQ(marks.Count(), 1);
  EXPECT_EQ(marks.Items(0).GUID, "1");
}

TEST(ControlMark, CheckResultsDocument) {
  TCheckResults results;
  const std::string empty = results.GetXML();
  EXPECT_EQ(onectest::CheckLayout(empty), "");
  EXPECT_EQ(empty, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<CheckResults />\r\n");

  results.Add("{G1}", true, 4, false, "0");
  // The ampersand and the quotes can't stand as they are in an attribute, so the GUID is checked
  // below through the parsed tree, not in the raw text.
  results.Add("g&2", false, 1, true, "Код \"5\"");
  const std::string text = results.GetXML();
  EXPECT_EQ(onectest::CheckLayout(text), "");
  EXPECT_NE(text.find(R"(<Record GUID="{G1}" SaleEnable="True" State="4" Error="False" )"
                      R"(TextError="0" />)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"(SaleEnable="False")"), std::string::npos);
  EXPECT_NE(onectest::PythonTree(text).find(R"(["GUID", "g&2"])"), std::string::npos);
}

}  // namespace
