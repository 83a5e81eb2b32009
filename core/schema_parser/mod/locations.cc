/*
 * Decides where an include, redefine or import leads, using only the context's location map and
 * the local file system. A schemaLocation is first looked up as written, then read as a local path
 * or file: URL and joined to the including document's directory. Imports then fall back to the
 * namespace map and to the built-in XML namespace document held here as text. URL handling is
 * limited to a scheme check, a host check for file: URLs and percent decoding.
 */
#include "core/base/qname.h"
#include "core/schema_parser/mod/locations.h"

#include <system_error>

namespace quorbin::core {
namespace {


// The declarations of the W3C's document for the XML namespace, without its prose.
constexpr std::string_view kXmlNamespaceSchema = R"(<xs:schema
    xmlns:xs="http://www.w3.org/2001/XMLSchema"
    targetNamespace="http://www.w3.org/XML/1998/namespace">
  <xs:attribute name="lang">
    <xs:simpleType>
      <xs:union memberTypes="xs:language">
        <xs:simpleType>
          <xs:restriction base="xs:string"><xs:enumeration value=""/></xs:restriction>
        </xs:simpleType>
      </xs:union>
    </xs:simpleType>
  </xs:attribute>
  <xs:attribute name="space">
    <xs:simpleType>
      <xs:restriction base="xs:NCName">
        <xs:enumeration value="default"/>
        <xs:enumeration value="preserve"/>
      </xs:restriction>
    </xs:simpleType>
  </xs:attribute>
  <xs:attribute name="base" type="xs:anyURI"/>
  <xs:attribute name="id" type="xs:ID"/>
  <xs:attributeGroup name="specialAttrs">
    <xs:attribute ref="xml:base"/>
    <xs:attribute ref="xml:lang"/>
    <xs:attribute ref="xml:space"/>
    <xs:attribute ref="xml:id"/>
  </xs:attributeGroup>
</xs:schema>
)";

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The URL scheme, lower-cased, when `location` starts with one. A single letter is taken for a
// drive, not a scheme.
std::optional<std::string> scheme_of(std::string_view location) {
  size_t colon = location.find(':');
  // No scheme is found when the colon comes before index 2 or the first character is not a letter.
  // "C:/a.xsd" has its colon at 1 and stays a path, and so does "./a:b".
  if (colon == std::string_view::npos || colon < 2 || !is_alpha(location[0])) return std::nullopt;
  std::string scheme;
  for (char c : location.substr(0, colon)) {
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    // OR-ing in 0x20 lower-cases letters and leaves digits, '+', '-' and '.' unchanged, since they
    // already have that bit, so "HTTP" becomes "http".
    scheme.push_back(static_cast<char>(c | 0x20));
  }
  return scheme;
}

int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  c = static_cast<char>(c | 0x20);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::string percent_decoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A '%' needs two hex digits after it or it is copied as it stands. "a%20b" becomes "a b",
    // while "50%" and "%zz" pass through unchanged.
    int high = text[i] == '%' && i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
    int low = high >= 0 ? hex_value(text[i + 2]) : -1;
    if (low < 0) {
      out.push_back(text[i]);
      continue;
    }
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

const std::string* mapped(const LoadContext& context, const std::optional<std::string>& key) {
  if (!key) return nullptr;
  auto found = context.locations.find(*key);
  return found == context.locations.end() ? nullptr : &found->second;
}

bool path_exists(const std::filesystem::path& path) {
  std::error_code ec;
  // The error_code overload turns a failed check into false rather than an exception.
  return std::filesystem::exists(path, ec);
}

ReferencedDocument file(std::filesystem::path path) {
  return {ReferencedDocument::Kind::File, std::move(path)};
}

}  // namespace

std::string_view xml_namespace_schema() { return kXmlNamespaceSchema; }

std::optional<std::filesystem::path> local_location(std::string_view location) {
  auto scheme = scheme_of(location);
  if (!scheme) return std::filesystem::path(location);
  if (*scheme != "file") return std::nullopt;
  std::string_view rest = location.substr(location.find(':') + 1);
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    size_t slash = rest.find('/');
    std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    rest = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
  }
  return std::filesystem::path(percent_decoded(rest));
}

SchemaResult<ReferencedDocument> locate_referenced_document(
    const LoadContext& context, const XsdTag& tag,
    const std::optional<std::filesystem::path>& base_directory) {
  const bool is_import = tag.local == "import";
  const auto location = tag.attribute("schemaLocation");
  // A mapped schemaLocation wins even over a file that exists beside the document.
  if (const std::string* path = mapped(context, location)) return file(*path);
  const auto local = location ? local_location(*location) : std::nullopt;
  if (local && base_directory) {
    // std::filesystem's operator/ lets an absolute local path replace the base directory.
    std::filesystem::path joined = *base_directory / *local;
    if (path_exists(joined)) return file(std::move(joined));
    // A missing include or redefine target is an error, while a missing import falls through to
    // the namespace lookups.
    if (!is_import)
      return std::unexpected(
          SchemaError::resolution("included schema not found: " + joined.string()));
  }
  // An include or redefine with no usable location or no base directory is simply not followed.
  if (!is_import) return ReferencedDocument{};
  const auto namespace_uri = tag.attribute("namespace");
  if (const std::string* path = mapped(context, namespace_uri)) return file(*path);
  if (namespace_uri == kXmlNamespace) return ReferencedDocument{ReferencedDocument::Kind::XmlNamespace};
  return ReferencedDocument{};
}

}  // namespace quorbin::core
