#include "core/schema_parser/mod/loader.h"

#include <string>
#include <utility>

#include "core/ir/tarjan.h"
#include "core/schema_parser/mod/final_passes.h"
#include "core/schema_parser/mod/namespace_adoption.h"
#include "core/schema_parser/mod/prescan.h"
#include "core/schema_parser/mod/readers.h"
#include "core/schema_parser/upa/upa.h"
#include "core/util/text_file.h"

namespace quorbin::core {
namespace {

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

// The prefixes and target namespace declared on the first element named "schema"; declarations
// elsewhere are not seen by the readers.
SchemaResult<DocumentScope> scan_namespaces(std::string_view text) {
  DocumentScope scope;
  scope.prefixes.emplace("xml", kXmlNamespace);
  XsdCursor cursor(text);
  for (;;) {
    auto tag = cursor.next();
    if (!tag) return std::unexpected(tag.error());
    if (tag->kind == XmlEventKind::EndOfInput) return scope;
    if (!tag->is_element() || tag->local != "schema") continue;
    for (XmlAttribute a : XmlAttributes(tag->raw_attributes)) {
      if (a.name == "xmlns") scope.prefixes[""] = tag->attribute(a.name).value_or("");
      else if (a.name.starts_with("xmlns:"))
        scope.prefixes[std::string(a.name.substr(6))] = tag->attribute(a.name).value_or("");
    }
    scope.target_namespace = tag->attribute("targetNamespace");
    scope.block_default = tag->attribute("blockDefault");
    return scope;
  }
}

// xs:include, xs:redefine and xs:import: load the named document and merge it in.
SchemaResult<void> follow_reference(LoadContext& context, const XsdTag& tag, SchemaIR& ir,
                                    const std::optional<std::filesystem::path>& base_directory) {
  auto location = tag.attribute("schemaLocation");
  if (!base_directory || !location) return {};
  std::filesystem::path joined = *base_directory / *location;
  std::error_code ec;
  bool exists = std::filesystem::exists(joined, ec);
  bool is_import = tag.local == "import";
  if (!exists) {
    if (is_import) return {};
    return std::unexpected(
        SchemaError::resolution("included schema not found: " + joined.string()));
  }
  size_t groups_before = context.group_log.size();
  auto loaded = load_referenced_document(context, joined);
  if (!loaded) return std::unexpected(loaded.error());
  if (!is_import && !loaded->target_namespace && ir.target_namespace) {
    adopt_namespace(*loaded, *ir.target_namespace);
    adopt_group_namespace(context, groups_before, *ir.target_namespace);
  }
  ir.merge(*loaded);
  return {};
}

SchemaResult<void> main_pass(LoadContext& context, std::string_view text,
                             const DocumentScope& scope, SchemaIR& ir,
                             const std::optional<std::filesystem::path>& base_directory) {
  XsdCursor cursor(text);
  ReaderContext reader{cursor, scope, ir, context};
  for (;;) {
    auto tag = cursor.next();
    if (!tag) return std::unexpected(tag.error());
    if (tag->kind == XmlEventKind::EndOfInput) return {};
    if (!tag->is_element()) continue;
    std::string_view local = tag->local;
    SchemaResult<void> done;
    if (local == "group") done = read_named_group(reader, *tag);
    else if (local == "import" || local == "include" || local == "redefine")
      done = follow_reference(context, *tag, ir, base_directory);
    if (done && local == "redefine") done = read_redefinitions(reader, *tag);
    else if (local == "element") done = read_top_level_element(reader, *tag);
    else if (local == "attribute") done = read_top_level_attribute(reader, *tag);
    else if (local == "simpleType") done = read_top_level_simple_type(reader, *tag);
    else if (local == "complexType") done = read_top_level_complex_type(reader, *tag);
    if (!done) return done;
  }
}

// Keeps the context's depth balanced on every exit.
class DepthGuard {
 public:
  explicit DepthGuard(LoadContext& context) : context_(context) { ++context_.depth; }
  ~DepthGuard() { leave(); }
  void leave() {
    if (!left_) --context_.depth;
    left_ = true;
  }

 private:
  LoadContext& context_;
  bool left_ = false;
};

}  // namespace

SchemaResult<SchemaIR> load_schema_document(
    LoadContext& context, std::string_view text,
    const std::optional<std::filesystem::path>& base_directory) {
  if (auto checked = prescan_schema_document(text); !checked)
    return std::unexpected(checked.error());
  SchemaIR ir;
  {
    DepthGuard depth(context);
    auto upa_model = build_upa_model(text);
    if (!upa_model) return std::unexpected(upa_model.error());
    ir.upa_models.push_back(std::move(*upa_model));
    auto scope = scan_namespaces(text);
    if (!scope) return std::unexpected(scope.error());
    ir.target_namespace = scope->target_namespace;
    if (auto done = main_pass(context, text, *scope, ir, base_directory); !done)
      return std::unexpected(done.error());
  }
  apply_gregorian_types(ir);
  inherit_patterns(ir);
  resolve_pending_group_refs(ir, context);
  if (context.depth != 0) {
    break_recursion(ir);
    return ir;
  }
  if (auto done = run_final_passes(ir, context, text); !done)
    return std::unexpected(done.error());
  return ir;
}

SchemaResult<SchemaIR> load_referenced_document(LoadContext& context,
                                                const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path canonical_path = std::filesystem::canonical(path, ec);
  std::string key = ec ? path.string() : canonical_path.string();

  if (auto cached = context.document_cache.find(key); cached != context.document_cache.end()) {
    for (const auto& [name, group] : context.document_groups[key])
      context.register_group(name, group);
    return cached->second;
  }
  if (context.loading.contains(key)) return SchemaIR{};

  context.loading.insert(key);
  size_t groups_before = context.group_log.size();
  auto loaded = [&]() -> SchemaResult<SchemaIR> {
    auto text = read_utf8_file(path);
    if (!text) return std::unexpected(SchemaError::io(text.error()));
    std::filesystem::path parent = path.parent_path();
    return load_schema_document(context, *text, parent.empty() ? "." : parent);
  }();
  context.loading.erase(key);
  if (!loaded) return loaded;

  context.document_groups[key].assign(context.group_log.begin() + groups_before,
                                      context.group_log.end());
  context.document_cache.insert_or_assign(key, *loaded);
  return loaded;
}

}  // namespace quorbin::core
