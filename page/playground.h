#pragma once

#include <string>
#include <string_view>

#include "page/template.h"

namespace orv::page {

// The GraphiQL page for one title and one endpoint. None of its values
// changes after start-up, so it is rendered once, when made, and one instance
// serves every request.
class Playground {
 public:
  // Compiles and renders the page template; throws TemplateError when it does
  // not compile.
  Playground(std::string_view title, std::string_view endpoint);

  // The HTML document sent with status 200.
  const std::string& Text() const { return text_; }

  static constexpr std::string_view kContentType = "text/html";

 private:
  std::string text_;
};

}  // namespace orv::page
