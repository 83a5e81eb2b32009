"""The other libraries' ways of doing what quorbin does, on the purchase-order data of
bench_deserialize: binders over ElementTree and lxml, pydantic-xml models of the same shape,
xmlschema with bench/purchase_order.xsd, and JSON through json, orjson and msgspec. Used by
run.py."""

import dataclasses
import datetime
import decimal
import enum
import json
import os
import sys
import xml.etree.ElementTree as ET
from typing import Optional

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from bench_deserialize import Item, Order, Orders, Status, bind_order  # noqa: E402
from pytrevil.models.datatype import XmlDate  # noqa: E402

XSD_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "purchase_order.xsd")


# ---- XML to objects -------------------------------------------------------------------------

def lxml_binder(data: bytes) -> Orders:
    from lxml import etree

    return Orders([bind_order(e) for e in etree.fromstring(data).iterfind("Order")])


def objectify_binder(data: bytes) -> Orders:
    """lxml.objectify: children as attributes, text values read by the user."""
    from lxml import objectify

    root = objectify.fromstring(data)
    orders = []
    for o in root.iterchildren("Order"):
        note = o.find("note")
        orders.append(Order(
            id=int(o.get("id")),
            status=Status(o.get("status")),
            name=o.name.text,
            email=o.email.text,
            date=XmlDate(o.date.text),
            total=decimal.Decimal(o.total.text),
            note=note.text if note is not None else None,
            items=[
                Item(sku=i.sku.text, quantity=int(i.quantity.text),
                     price=decimal.Decimal(i.price.text), gift=i.get("gift") in ("true", "1"))
                for i in o.iterchildren("item")
            ],
        ))
    return Orders(orders)


def pydantic_models():
    """pydantic-xml models of the same shape (dates as datetime.date: XmlDate is not a pydantic
    type). Made on first use so that the import stays optional; this module does not postpone
    annotations, so that pydantic sees the local classes."""
    from pydantic_xml import BaseXmlModel, attr, element

    class PxItem(BaseXmlModel, tag="item"):
        gift: bool = attr(default=False)
        sku: str = element()
        quantity: int = element()
        price: decimal.Decimal = element()

    class PxOrder(BaseXmlModel, tag="Order"):
        id: int = attr()
        status: Status = attr()
        name: str = element()
        email: str = element()
        date: datetime.date = element()
        total: decimal.Decimal = element()
        note: Optional[str] = element(default=None)
        items: list[PxItem] = element(tag="item", default_factory=list)

    class PxOrders(BaseXmlModel, tag="Orders"):
        orders: list[PxOrder] = element(tag="Order", default_factory=list)

    return PxOrders


def xmlschema_schema():
    import xmlschema

    return xmlschema.XMLSchema(XSD_PATH)


# ---- objects to XML -------------------------------------------------------------------------

def lxml_build(orders: Orders) -> bytes:
    from lxml import etree

    root = etree.Element("Orders")
    sub = etree.SubElement
    for o in orders.orders:
        order = sub(root, "Order", id=str(o.id), status=o.status.value)
        sub(order, "name").text = o.name
        sub(order, "email").text = o.email
        sub(order, "date").text = str(o.date)
        sub(order, "total").text = str(o.total)
        if o.note is not None:
            sub(order, "note").text = o.note
        for i in o.items:
            item = sub(order, "item", gift="true") if i.gift else sub(order, "item")
            sub(item, "sku").text = i.sku
            sub(item, "quantity").text = str(i.quantity)
            sub(item, "price").text = str(i.price)
    return etree.tostring(root)


# ---- JSON -----------------------------------------------------------------------------------

def to_dicts(orders: Orders) -> dict:
    return {"Order": [
        {"id": o.id, "status": o.status.value, "name": o.name, "email": o.email,
         "date": str(o.date), "total": str(o.total), "note": o.note,
         "item": [{"sku": i.sku, "quantity": i.quantity, "price": str(i.price), "gift": i.gift}
                  for i in o.items]}
        for o in orders.orders
    ]}


def from_dicts(data: dict) -> Orders:
    return Orders([
        Order(id=o["id"], status=Status(o["status"]), name=o["name"], email=o["email"],
              date=XmlDate(o["date"]), total=decimal.Decimal(o["total"]), note=o.get("note"),
              items=[Item(sku=i["sku"], quantity=i["quantity"], price=decimal.Decimal(i["price"]),
                          gift=i["gift"]) for i in o["item"]])
        for o in data["Order"]
    ])


def msgspec_types():
    """msgspec Structs of the same shape, keyed as quorbin's JSON form keys them (dates as
    their text: the shim's XmlDate is no msgspec type). Made on first use so that the import
    stays optional."""
    import msgspec

    class MsItem(msgspec.Struct):
        sku: str
        quantity: int
        price: decimal.Decimal
        gift: bool = False

    class MsOrder(msgspec.Struct):
        id: int
        status: Status
        name: str
        email: str
        date: str
        total: decimal.Decimal
        note: Optional[str] = None
        item: list[MsItem] = []

    class MsOrders(msgspec.Struct):
        Order: list[MsOrder] = []

    return MsOrders, MsOrder, MsItem


def to_structs(orders: Orders):
    MsOrders, MsOrder, MsItem = msgspec_types()
    return MsOrders([
        MsOrder(o.id, o.status, o.name, o.email, str(o.date), o.total, o.note,
                [MsItem(i.sku, i.quantity, i.price, i.gift) for i in o.items])
        for o in orders.orders
    ])


def json_default(value):
    if isinstance(value, enum.Enum):
        return value.value
    return str(value)  # Decimal, XmlDate


def asdict_json(orders: Orders) -> str:
    return json.dumps(dataclasses.asdict(orders), default=json_default)


# ---- streaming (run in a child process, one contender per process) -------------------------

def stream_quorbin(path: str) -> int:
    import quorbin

    with open(path, "rb") as f:
        data = f.read()
    return sum(1 for _ in quorbin.iterparse(data, Order))


def stream_etree(path: str) -> int:
    count = 0
    for _, element in ET.iterparse(path, events=("end",)):
        if element.tag == "Order":
            bind_order(element)
            element.clear()
            count += 1
    return count


def stream_lxml(path: str) -> int:
    from lxml import etree

    count = 0
    for _, element in etree.iterparse(path, events=("end",), tag="Order"):
        bind_order(element)
        element.clear(keep_tail=True)
        while element.getprevious() is not None:
            del element.getparent()[0]
        count += 1
    return count


def stream_quorbin_mapped(path: str) -> int:
    import mmap

    import quorbin
    from bench_deserialize import Order

    with open(path, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as mapped:
        it = quorbin.iterparse(mapped, Order)
        count = sum(1 for _ in it)
        del it  # the map cannot close while the iterator holds it
    return count


STREAMERS = {
    "quorbin.iterparse (bytes in memory)": stream_quorbin,
    "quorbin.iterparse (memory-mapped file)": stream_quorbin_mapped,
    "ElementTree.iterparse + binder + clear()": stream_etree,
    "lxml iterparse + binder + clear()": stream_lxml,
}


def write_stream_document(path: str, megabytes: float, generate) -> int:
    """Writes a purchase-order document of about `megabytes` to `path` in pieces, each from its
    own fixed seed, so that the whole never sits in memory. Returns its size in bytes."""
    piece = min(10.0, megabytes)
    size = 0
    with open(path, "wb") as out:
        out.write(b"<Orders>")
        seed = 0
        while size < megabytes * 1_000_000:
            body = generate(piece, seed=100 + seed)[len(b"<Orders>"):-len(b"</Orders>")]
            out.write(body)
            size += len(body)
            seed += 1
        out.write(b"</Orders>")
    return os.path.getsize(path)


def peak_rss_kb() -> int:
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def current_rss_kb() -> int:
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0
