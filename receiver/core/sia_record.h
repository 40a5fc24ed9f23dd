#pragma once
// One SIA event of a "SIA-DCS" frame as a ring record: what the lists show in the Contact ID
// fields, and the whole of it in the SIA fields.
#include "receiver/core/sia_data.h"
#include "records/event_record.h"

// Marks the record as a SIA event and sets its function letter and code (Qualifier_Event),
// its area (SIA_Area, and Group_Partition) and its zone or user number (SIA_Zone, and
// Zone_User). Group_Partition and Zone_User get the digits as sent when they fit, else without
// the leading zeros that do not fit ("0015" shows as "015"), else nothing; the other fields of
// the record are left as they are.
void Put_SIA_Event(Event_Record& record, const SIA_Event& event);
