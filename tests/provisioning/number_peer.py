#!/usr/bin/python3
"""Numbers for the number-form tests, as Debian's python3-phonenumbers sees
them.  For every valid number made from the example numbers of each number
type of DE, FR, GB, AU, JP, US and CH (last digits varied), and for each of
those seven regions as the dialling region, one line:

    REGION  NUMBER_REGION  TYPE  FORM  DIALLED  E164

DIALLED is the number as phonenumbers writes it for a caller in REGION,
digits only: FORM "dialled" as a caller there dials it (the region's
international prefix for a foreign number), and for numbers of the region
itself also FORM "national", its national format, and FORM "nsn", the
national significant number alone where phonenumbers reads it as the same
number.  E164 is its global form.
"""
import phonenumbers
from phonenumbers import PhoneNumberFormat, PhoneNumberType

REGIONS = ["DE", "FR", "GB", "AU", "JP", "US", "CH"]
TYPES = {
    "fixed": PhoneNumberType.FIXED_LINE,
    "mobile": PhoneNumberType.MOBILE,
    "toll_free": PhoneNumberType.TOLL_FREE,
    "premium": PhoneNumberType.PREMIUM_RATE,
    "shared_cost": PhoneNumberType.SHARED_COST,
    "voip": PhoneNumberType.VOIP,
    "personal": PhoneNumberType.PERSONAL_NUMBER,
    "pager": PhoneNumberType.PAGER,
    "uan": PhoneNumberType.UAN,
    "voicemail": PhoneNumberType.VOICEMAIL,
}


def numbers_of(region):
    for name, kind in TYPES.items():
        example = phonenumbers.example_number_for_type(region, kind)
        if example is None:
            continue
        national = str(example.national_number)
        seen = set()
        for tail in ["", "00", "17", "42", "58", "99"]:
            digits = national[: len(national) - len(tail)] + tail
            number = phonenumbers.parse("+%d%s" % (example.country_code, digits))
            e164 = phonenumbers.format_number(number, PhoneNumberFormat.E164)
            if e164 in seen or not phonenumbers.is_valid_number(number):
                continue
            seen.add(e164)
            yield name, number, e164


def main():
    numbers = [(region, name, number, e164) for region in REGIONS for name, number, e164 in numbers_of(region)]
    for caller in REGIONS:
        for region, name, number, e164 in numbers:
            forms = [("dialled", phonenumbers.format_out_of_country_calling_number(number, caller))]
            if caller == region:
                forms.append(("national", phonenumbers.format_number(number, PhoneNumberFormat.NATIONAL)))
                # The national significant number alone, as phonenumbers
                # reads it for the region: the same number.
                nsn = str(number.national_number)
                if phonenumbers.format_number(phonenumbers.parse(nsn, region), PhoneNumberFormat.E164) == e164:
                    forms.append(("nsn", nsn))
            for form, written in forms:
                dialled = "".join(c for c in written if c.isdigit())
                print("\t".join([caller, region, name, form, dialled, e164]))


if __name__ == "__main__":
    main()
