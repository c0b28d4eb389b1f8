# Decodes a BSON document with pymongo's decoder and prints it as JSON:
# date-times as {"$date": milliseconds}, int32 values as {"$int32": n}, so
# that the test sees the BSON types; key order as in the document.
#
#   python3 bson_decode.py FILE
import datetime
import json
import sys

import bson
from bson.codec_options import CodecOptions

EPOCH = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)


def typed(value):
    if isinstance(value, dict):
        return {k: typed(v) for k, v in value.items()}
    if isinstance(value, list):
        return [typed(v) for v in value]
    if isinstance(value, datetime.datetime):
        return {'$date': (value - EPOCH) // datetime.timedelta(milliseconds=1)}
    if isinstance(value, bool):
        return value
    if isinstance(value, int):
        return {'$int32': value}
    return value


data = open(sys.argv[1], 'rb').read()
# The array names must be "0", "1", ... in order: read them raw as well.
raw = bson.decode(data, CodecOptions(document_class=dict, tz_aware=True))
print(json.dumps(typed(raw)))
