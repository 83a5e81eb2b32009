// The look-ahead over a complex type that builds its particle tree, decides whether the type
// needs a content pattern, and compiles that pattern once so that a model the engine refuses
// fails the load here rather than at the first instance.

#include "core/schema/content_pattern.h"
#include "core/schema_parser/mod/reader_internal.h"

namespace quorbin::core::xsd_readers {
namespace {

// Occurrence attributes as the model reads them: an unreadable maximum is unbounded.
ContentModel with_occurs(const XsdTag& tag, ContentModel node) {
  uint64_t min = 1;
  std::optional<uint64_t> max = 1;
  if (auto text = tag.attribute("minOccurs")) min = parse_unsigned(*text).value_or(1);
  if (auto text = tag.attribute("maxOccurs")) max = parse_unsigned(*text);
  if (min == 1 && max == 1) return node;
  return ContentModel::repeat(min, max, std::move(node));
}

class ModelReader {
 public:
  ModelReader(XsdCursor cursor, const DocumentScope& scope)
      : cursor_(std::move(cursor)), scope_(scope) {}

  // The particles of the element whose start tag was just read, through its end tag.
  SchemaResult<void> read_particles(std::vector<ContentModel>& out, uint32_t depth) {
    for (;;) {
      auto tag = cursor_.next();
      if (!tag) return std::unexpected(tag.error());
      if (!tag->is_element()) return {};
      std::string_view local = tag->local;
      if (local == "any" || local == "all" || local == "group" || local == "extension" ||
          local == "restriction") {
        given_up_ = true;
        return {};
      }
      if (local == "sequence" || local == "choice") {
        std::vector<ContentModel> items;
        if (tag->is_open()) {
          if (depth >= kMaxNesting) return std::unexpected(nesting_error(cursor_, *tag));
          if (auto read = read_particles(items, depth + 1); !read || given_up_) return read;
        }
        out.push_back(with_occurs(*tag, local == "sequence"
                                            ? ContentModel::sequence(std::move(items))
                                            : ContentModel::choice(std::move(items))));
        continue;
      }
      if (local == "element") {
        if (auto name = tag->attribute("name")) {
          out.push_back(with_occurs(*tag, ContentModel::element(QName{
                                              local_element_namespace(scope_, *tag),
                                              std::move(*name)})));
        } else if (auto ref = tag->attribute("ref")) {
          out.push_back(
              with_occurs(*tag, ContentModel::element_ref(resolve_element_name(scope_, *tag, *ref))));
        }
      } else if ((local == "complexContent" || local == "simpleContent") && tag->is_open()) {
        // Their derivations give the model up; nothing to build inside.
        if (auto read = read_particles(out, depth + 1); !read || given_up_) return read;
        continue;
      }
      if (auto skipped = skip_if_open(cursor_, *tag); !skipped) return skipped;
    }
  }

  [[nodiscard]] bool given_up() const { return given_up_; }
  XsdCursor& cursor() { return cursor_; }

 private:
  XsdCursor cursor_;
  const DocumentScope& scope_;
  bool given_up_ = false;
};

// A choice, a repeated sequence that may occur twice or more, or a reference to a global element
// (substitution groups may widen it) cannot be checked by the field list alone.
bool needs_pattern(const ContentModel& model) {
  switch (model.kind) {
    case ContentModel::Kind::ElementLeaf: return false;
    case ContentModel::Kind::ElementRefLeaf: return true;
    case ContentModel::Kind::Choice: return true;
    case ContentModel::Kind::Repeat: {
      const ContentModel& inner = model.children.front();
      if (inner.kind == ContentModel::Kind::Sequence && (!model.max || *model.max >= 2))
        return true;
      return needs_pattern(inner);
    }
    case ContentModel::Kind::Sequence:
      for (const ContentModel& child : model.children)
        if (needs_pattern(child)) return true;
      return false;
  }
  return false;
}

}  // namespace

SchemaResult<std::optional<ContentModel>> read_content_model(std::string_view text,
                                                             const XsdTag& type_tag,
                                                             const DocumentScope& scope) {
  ModelReader reader(XsdCursor::at(text, type_tag.start), scope);
  auto own_tag = reader.cursor().next();  // the xs:complexType tag itself
  if (!own_tag) return std::unexpected(own_tag.error());
  std::vector<ContentModel> particles;
  if (own_tag->is_open()) {
    if (auto read = reader.read_particles(particles, 0); !read)
      return std::unexpected(read.error());
  }
  if (reader.given_up() || particles.empty()) return std::nullopt;
  ContentModel model = particles.size() == 1 ? std::move(particles.front())
                                             : ContentModel::sequence(std::move(particles));
  if (!needs_pattern(model)) return std::nullopt;
  if (auto compiled = compile_content_pattern(model); !compiled)
    return std::unexpected(
        SchemaError::malformed("Unsupported content model: " + compiled.error()));
  return model;
}

}  // namespace quorbin::core::xsd_readers
