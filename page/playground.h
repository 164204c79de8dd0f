#pragma once

#include <string>
#include <string_view>

namespace orv::page {

// The GraphiQL page for one title and one endpoint. Rendering only reads the
// object, so one instance serves every request.
class Playground {
 public:
  Playground(std::string title, std::string endpoint);

  // The HTML document sent with status 200.
  std::string Render() const;

  static constexpr std::string_view kContentType = "text/html";

 private:
  std::string title_;
  std::string endpoint_;
};

}  // namespace orv::page
