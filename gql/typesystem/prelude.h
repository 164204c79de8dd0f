#pragma once

#include <string_view>

#include "gql/typesystem/loader.h"

namespace orv::gql {

inline constexpr std::string_view kPreludeName = "prelude.graphql";

// The built-in declarations loaded ahead of every schema: the scalars Int,
// Float, String, Boolean and ID, the directives @include, @skip, @deprecated
// and @specifiedBy, and the introspection types.
std::string_view PreludeText();

// {kPreludeName, PreludeText(), built-in}.
Source PreludeSource();

}  // namespace orv::gql
