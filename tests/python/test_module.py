import importlib
import inspect
import sys
from importlib import resources

import pytest

import quorbin
from quorbin import _quorbin as q

NATIVE_NAMES = (
    "deserialize",
    "deserialize_json",
    "iterparse",
    "serialize",
    "serialize_json",
    "xml_to_json",
    "json_to_xml",
    "load_schema",
    "validate",
    "version",
)


def test_version():
    assert q.version() == "0.35.0"
    assert str(inspect.signature(q.version)) == "()"
    assert quorbin.__version__ == "0.35.0"


@pytest.mark.parametrize(
    ("args", "kwargs", "message"),
    [
        ((1,), {}, r"^version\(\) takes no arguments \(1 given\)$"),
        ((None,), {}, r"^version\(\) takes no arguments \(1 given\)$"),
        ((), {"x": 1}, r"^version\(\) got an unexpected keyword argument 'x'$"),
    ],
)
def test_version_refuses_arguments(args, kwargs, message):
    with pytest.raises(TypeError, match=message):
        q.version(*args, **kwargs)


def test_module_surface():
    assert q.__doc__ == ""
    public = [name for name in vars(q) if not name.startswith("_")]
    # The classes come first, then the functions in their fixed order.
    assert public[:3] == ["XmlIterator", "XmlSchema", "ValidationError"]
    assert public[3:] == [name for name in NATIVE_NAMES if hasattr(q, name)]


def test_xml_iterator_type():
    cls = q.XmlIterator
    assert isinstance(cls, type)
    assert (cls.__name__, cls.__module__, cls.__doc__, cls.__bases__) == (
        "XmlIterator",
        "quorbin._quorbin",
        None,
        (object,),
    )
    assert hasattr(cls, "__iter__") and hasattr(cls, "__next__")


@pytest.mark.parametrize(
    "attempt",
    [
        lambda cls: cls(),
        lambda cls: object.__new__(cls),
        lambda cls: type("Sub", (cls,), {}),
        lambda cls: setattr(cls, "extra", 1),
    ],
    ids=["call", "object-new", "subclass", "set-attribute"],
)
def test_xml_iterator_cannot_be_made_or_changed_from_python(attempt):
    with pytest.raises(TypeError):
        attempt(q.XmlIterator)


def test_reimport_shares_the_iterator_type():
    saved = sys.modules.pop("quorbin._quorbin")
    try:
        again = importlib.import_module("quorbin._quorbin")
        assert again is not saved
        assert again.XmlIterator is saved.XmlIterator
        assert again.version() == "0.35.0"
    finally:
        sys.modules["quorbin._quorbin"] = saved


def test_package_reexports():
    assert quorbin.version is q.version
    assert quorbin.XmlIterator is q.XmlIterator
    present = [name for name in NATIVE_NAMES if hasattr(q, name)]
    assert quorbin.XmlSchema is q.XmlSchema
    package = ["XmlIterator", "XmlSchema", "ValidationError", "AnyElement", "split_records",
               "iterparse_span", "RecordSpan", "generate_classes"]
    assert sorted(quorbin.__all__) == sorted(present + package)
    assert all(getattr(quorbin, name) is not None for name in quorbin.__all__)


def test_py_typed_is_installed():
    assert resources.files("quorbin").joinpath("py.typed").is_file()
