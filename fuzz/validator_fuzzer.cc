// libFuzzer target for the validator. The first byte picks the mode: even, the rest is an
// instance document validated against a built-in schema that uses every feature; odd, the rest
// is a schema document (no base directory: nothing is read from disk), whose model is compiled
// and a small document validated against each global element.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/schema_parser/mod/loader.h"
#include "core/validate/compile_model.h"
#include "core/validate/validator.h"

namespace {

using namespace quorbin::core;

// The built-in schema gathers many features into one model: key, keyref and unique constraints, an
// abstract head with a substitution group, union and list simple types under facets, a pattern,
// mixed content, xs:all, wildcards with lax and skip processing, and an extension blocked from
// restriction.
constexpr std::string_view kSchema = R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema"
    xmlns="urn:f" xmlns:f="urn:f" targetNamespace="urn:f" elementFormDefault="qualified">
  <xs:element name="root">
    <xs:complexType>
      <xs:sequence>
        <xs:element name="item" type="Item" minOccurs="0" maxOccurs="3000"/>
        <xs:choice minOccurs="0" maxOccurs="2">
          <xs:element ref="head"/>
          <xs:element name="mixed" type="Mixed"/>
        </xs:choice>
        <xs:element name="all" type="All" minOccurs="0"/>
        <xs:any namespace="##other" processContents="lax" minOccurs="0" maxOccurs="unbounded"/>
      </xs:sequence>
      <xs:anyAttribute namespace="##other" processContents="skip"/>
    </xs:complexType>
    <xs:key name="itemKey"><xs:selector xpath="f:item"/><xs:field xpath="@id"/></xs:key>
    <xs:keyref name="itemRef" refer="itemKey">
      <xs:selector xpath=".//f:ref"/><xs:field xpath="."/>
    </xs:keyref>
    <xs:unique name="names"><xs:selector xpath="f:item/f:name"/><xs:field xpath="."/></xs:unique>
  </xs:element>
  <xs:complexType name="Item">
    <xs:sequence>
      <xs:element name="name" type="Name"/>
      <xs:element name="qty" type="Qty" nillable="true"/>
      <xs:element name="when" type="xs:dateTime" minOccurs="0"/>
      <xs:element name="ref" type="xs:decimal" minOccurs="0" maxOccurs="2"/>
      <xs:element name="tags" type="Tags" minOccurs="0"/>
      <xs:element name="blob" type="xs:base64Binary" minOccurs="0"/>
    </xs:sequence>
    <xs:attribute name="id" type="xs:decimal" use="required"/>
    <xs:attribute name="key" type="xs:ID"/>
    <xs:attribute name="link" type="xs:IDREFS"/>
    <xs:attribute name="kind" fixed="x"/>
  </xs:complexType>
  <xs:complexType name="Special" block="restriction">
    <xs:complexContent>
      <xs:extension base="Item">
        <xs:sequence><xs:element name="extra" type="xs:duration"/></xs:sequence>
      </xs:extension>
    </xs:complexContent>
  </xs:complexType>
  <xs:simpleType name="Name">
    <xs:restriction base="xs:token">
      <xs:pattern value="[\p{L}\d]{1,8}(-\w+)?"/><xs:maxLength value="20"/>
    </xs:restriction>
  </xs:simpleType>
  <xs:simpleType name="Qty">
    <xs:union>
      <xs:simpleType>
        <xs:restriction base="xs:decimal">
          <xs:totalDigits value="6"/><xs:fractionDigits value="2"/>
          <xs:minExclusive value="0"/><xs:maxInclusive value="9999.99"/>
        </xs:restriction>
      </xs:simpleType>
      <xs:simpleType>
        <xs:restriction base="xs:string"><xs:enumeration value="many"/></xs:restriction>
      </xs:simpleType>
    </xs:union>
  </xs:simpleType>
  <xs:simpleType name="Tags">
    <xs:restriction>
      <xs:simpleType><xs:list itemType="xs:QName"/></xs:simpleType>
      <xs:minLength value="1"/><xs:maxLength value="4"/>
    </xs:restriction>
  </xs:simpleType>
  <xs:element name="head" type="xs:anyType" abstract="true"/>
  <xs:element name="member" substitutionGroup="head" type="Mixed"/>
  <xs:complexType name="Mixed" mixed="true">
    <xs:sequence>
      <xs:element name="b" type="xs:hexBinary" minOccurs="0" maxOccurs="unbounded"/>
    </xs:sequence>
  </xs:complexType>
  <xs:complexType name="All">
    <xs:all>
      <xs:element name="x" type="xs:gYearMonth"/>
      <xs:element name="y" type="xs:float" minOccurs="0"/>
    </xs:all>
  </xs:complexType>
</xs:schema>)";

// Loads kSchema with no base directory and compiles it. Either step failing traps, because the
// fixed schema must always compile; without the trap, a regression would leave the even mode with
// no model to fuzz against.
std::shared_ptr<const validate::Model> built_in_model() {
  LoadContext context;
  auto ir = load_schema_document(context, kSchema, std::nullopt);
  if (!ir) __builtin_trap();
  auto model = validate::compile_validation_model(*ir);
  if (!model) __builtin_trap();
  return *model;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An empty input has no mode byte, so it is skipped.
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  validate::Options options;
  // The depth limit of 200 holds in both modes and bounds how deep a fuzzed document can nest.
  options.max_depth = 200;
  if ((data[0] & 1) == 0) {
    // Built once per process and then shared by every even-mode run, so the schema is not parsed
    // again for each input.
    static const std::shared_ptr<const validate::Model> model = built_in_model();
    (void)validate::validate_document(*model, text, options);
    return 0;
  }
  // Odd mode: the rest of the input is schema text. A load or compile failure is an expected
  // outcome here, not a fault.
  LoadContext context;
  auto ir = load_schema_document(context, text, std::nullopt);
  if (!ir) return 0;
  auto model = validate::compile_validation_model(*ir);
  if (!model) return 0;
  // One fixed small document, with an attribute, a child element, an xsi:nil element and text, is
  // validated whether or not it fits the fuzzed schema.
  constexpr std::string_view kDocument = "<a xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'"
                                         " b='1'><c>2</c><d xsi:nil='true'/>text</a>";
  // Each global element is tried in turn as the root, named by its display form; only `root`
  // changes between calls, while the depth limit stays.
  for (const auto& [name, element] : (*model)->elements) {
    options.root = name.display();
    (void)validate::validate_document(**model, kDocument, options);
  }
  return 0;
}
