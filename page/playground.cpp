#include "page/playground.h"

#include <utility>

namespace orv::page {

Playground::Playground(std::string title, std::string endpoint)
    : title_(std::move(title)), endpoint_(std::move(endpoint)) {}

std::string Playground::Render() const { return "<!DOCTYPE html>\n"; }

}  // namespace orv::page
