#include "page/template.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

namespace orv::page {
namespace {

using namespace std::string_literals;

constexpr std::array<std::string_view, 2> kNames = {"v", "flag"};

std::string Render(std::string_view text, std::string_view v, bool flag = false) {
  const std::array<TemplateValue, 2> values = {v, flag};
  return Template::Compile(text, kNames).Render(values);
}

// One value holding every character some context must neutralise.
const std::string kHazard = "a b<\"'&+>\0%41%zz/?=#\u00e9"s;

TEST(TemplateTest, EscapesEachValueForThePlaceItStands) {
  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  const Case cases[] = {
      {"<p>{{v}}</p>", "<p>a b&lt;&#34;&#39;&amp;&#43;&gt;\uFFFD%41%zz/?=#\u00e9</p>"},
      {"<title>{{v}}</title>",
       "<title>a b&lt;&#34;&#39;&amp;&#43;&gt;\uFFFD%41%zz/?=#\u00e9</title>"},
      {"<a title='{{v}}'>x</a>",
       "<a title='a b&lt;&#34;&#39;&amp;&#43;&gt;\uFFFD%41%zz/?=#\u00e9'>x</a>"},
      // Inside a URL's path reserved characters and escapes stay, the rest is encoded.
      {"<a href=\"/x/{{v}}\">x</a>",
       "<a href=\"/x/a%20b%3C%22%27&amp;&#43;%3E%00%41%25zz/?=#%C3%A9\">x</a>"},
      // In its query everything but the unreserved characters is encoded.
      {"<a href=\"/x?q={{v}}\">x</a>",
       "<a href=\"/x?q=a%20b%3C%22%27%26%2B%3E%00%2541%25zz%2F%3F%3D%23%C3%A9\">x</a>"},
      {"<script>f({{v}}, {{flag}});</script>",
       "<script>f(\"a b\\u003c\\\"'\\u0026+\\u003e\\u0000%41%zz/?=#\u00e9\", false);</script>"},
      // "</script" ends the element even inside a string: what follows is text.
      {"<script>s = \"</script><p>{{v}}</p>",
       "<script>s = \"</script><p>a b&lt;&#34;&#39;&amp;&#43;&gt;\uFFFD%41%zz/?=#\u00e9</p>"},
      // A regular expression holding a quote is no string.
      {"<script>r = /\"[/]/; d = a / 2; x = {{flag}};</script>",
       "<script>r = /\"[/]/; d = a / 2; x = false;</script>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Render(c.text, kHazard), c.expected);
  }
}

TEST(TemplateTest, JsonStringsEscapeControlsSeparatorsAndBrokenUtf8) {
  std::string out;
  AppendJsonString(out, "\b\t\n\r\x1f\x7f\\\u2028\u2029\u00e9\U0001F600\xff\xc3"s);
  EXPECT_EQ(out, "\"\\u0008\\t\\n\\r\\u001f\x7f\\\\\\u2028\\u2029\u00e9\U0001F600\\ufffd\\ufffd\"");
  out.clear();
  AppendJsonString(out, "\xed\xa0\x80\xc0\xaf");  // a surrogate and an overlong "/"
  EXPECT_EQ(out, "\"\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\"");
}

TEST(TemplateTest, ConditionalsKeepOnlyTheChosenLines) {
  constexpr std::string_view kText =
      "<p>a\n{{- if flag}}\n  yes {{v}}\n{{- else}}\n  no\n{{- end}}\nb</p>";
  EXPECT_EQ(Render(kText, "<", true), "<p>a\n  yes &lt;\nb</p>");
  EXPECT_EQ(Render(kText, "<", false), "<p>a\n  no\nb</p>");
  EXPECT_EQ(Render("{{if v}}[{{v}}]{{end}}.", "x"), "[x].");
  EXPECT_EQ(Render("{{if v}}[{{v}}]{{end}}.", ""), ".") << "an empty text is false";
  EXPECT_EQ(Render("{{if flag}}{{if v}}both{{else}}flag{{end}}{{end}}!", "", true), "flag!");
  EXPECT_EQ(Render("{{if flag}}{{if v}}both{{else}}flag{{end}}{{end}}!", "x", true), "both!");
  EXPECT_EQ(Render("{{if flag}}{{if v}}both{{else}}flag{{end}}{{end}}!", "x", false), "!");
  // Values are filled per rendering; the compiled template is reused.
  const Template compiled = Template::Compile("<i>{{v}}</i>", kNames);
  const std::array<TemplateValue, 1> first = {std::string_view("1")};
  const std::array<TemplateValue, 1> second = {std::string_view("&")};
  EXPECT_EQ(compiled.Render(first), "<i>1</i>");
  EXPECT_EQ(compiled.Render(second), "<i>&amp;</i>");
}

TEST(TemplateTest, RefusesTemplatesItCannotEscapeSafely) {
  const std::string_view cases[] = {
      "<a href={{v}}>x</a>",                     // unquoted attribute value
      "<a href=\"{{v}}\">x</a>",                 // a value could choose the URL's scheme
      "<a onclick=\"{{v}}\">x</a>",              // script in an attribute
      "<p style=\"{{v}}\">x</p>",                // CSS
      "<style>{{v}}</style>",                    // CSS
      "<{{v}}>",                                 // a value could open a tag
      "<p {{v}}>x</p>",                          // a value could add attributes
      "<script>s = \"{{v}}\";</script>",         // inside a string literal
      "<script>// {{v}}\n</script>",             // inside a comment
      "<script>r = /{{v}}/;</script>",           // inside a regular expression
      "<script>s = `${a}`;</script>",            // template literal substitution
      "<!-- {{v}} -->",                          // inside an HTML comment
      "<!DOCTYPE {{v}}>",                        // inside a declaration
      "{{if flag}}<p title=\"{{end}}\">x</p>",   // branches end in different contexts
      "{{if flag}}<script>{{else}}<p>{{end}}x",  // branches end in different contexts
      "<p>{{nope}}</p>",                         // unknown parameter
      "{{if flag}}x",                            // missing end
      "x{{end}}",                                // stray end
      "x{{else}}",                               // stray else
      "{{if flag}}a{{else}}b{{else}}c{{end}}",   // two elses
      "x {{v",                                   // unclosed action
      "x {{}}",                                  // empty action
      "<p title=\"x",                            // ends inside markup
  };
  for (const std::string_view text : cases) {
    SCOPED_TRACE(text);
    EXPECT_THROW(Template::Compile(text, kNames), TemplateError);
  }
}

}  // namespace
}  // namespace orv::page
