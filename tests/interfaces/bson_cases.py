# The reference bytes of the BSON writers' cases: pymongo's bson.encode of
# each document, one line "NAME HEX" per case.
import bson
from bson.int64 import Int64
from bson.objectid import ObjectId
import datetime

cases = {
    'empty': {},
    'string': {'a': 'xy'},
    'array': {'l': ['x', 'y']},
    'document': {'d': {'n': 5}},
    'double': {'v': 2.5},
    'negative_double': {'v': -0.125},
    'bool': {'t': True, 'f': False},
    'int32': {'i': -7},
    'int64': {'i': Int64(1 << 40)},
    'datetime': {'t': datetime.datetime(2026, 12, 17, 19, 0, 0, 123000, tzinfo=datetime.timezone.utc)},
    'object_id': {'_id': ObjectId(bytes(range(1, 13)))},
}
for name, document in cases.items():
    print(name, bson.encode(document).hex())
