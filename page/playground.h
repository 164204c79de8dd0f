#pragma once

#include <string>
#include <string_view>

#include "page/template.h"

namespace orv::page {

// The GraphiQL page for one title and one endpoint. Rendering only reads the
// object, so one instance serves every request.
class Playground {
 public:
  // Compiles the page template; throws TemplateError when it does not compile.
  Playground(std::string title, std::string endpoint);

  // The HTML document sent with status 200.
  std::string Render() const;

  static constexpr std::string_view kContentType = "text/html";

 private:
  std::string title_;
  std::string endpoint_;
  Template template_;
};

}  // namespace orv::page
