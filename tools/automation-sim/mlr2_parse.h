#pragma once
// Reading the receiver's MLR2 output back into its fields, as the automation software would.
#include <string>
#include <string_view>
#include <vector>

struct MLR2_Message {
    enum class Kind { Heartbeat, Report, SIA, Unknown };
    Kind kind = Kind::Unknown;
    std::string layout;   // reports and SIA reports: "MLR2-DG" or "MLR2000"
    std::string receiver; // as sent: "01", "-56"
    std::string line;     // reports and SIA reports
    // The report's tail after " 18"; split into its fields only when it has the usual widths
    // (group of two, zone of three, an account of at most four characters). A Contact ID event
    // with a longer account comes in the SIA line ("S011[#12345|1130 01 015]"): a report too,
    // its body the data after "|", its account whole and its fields split at the spaces.
    std::string body;
    bool fields_known = false;
    std::string account;
    char qualifier = 0; // 'E' new event, 'R' restore, 'P' still present, or as sent
    std::string event;
    std::string group;
    std::string zone;
    // A SIA report ("SIA protocol 2"): its account whole and its SIA data; the data's fields
    // are known when it holds one event, as the receiver sends it.
    std::string sia_data;
    char function = 0; // 'N' new event, 'O' old event
    std::string area;  // "" when the line has no "ri"
    std::string code;
};

// How the digits after "5" (up to " 18") or "S" (up to "[#") split into receiver and line. The
// receiver is taken as two digits; Auto reads five digits as MLR2000 (line of three), anything
// else as MLR2-DG.
enum class Layout_Hint { Auto, MLR2_DG, MLR2000 };

// One line without its 0x14.
MLR2_Message Parse_MLR2_Line(std::string_view text, Layout_Hint hint);

// Cuts a byte stream into lines at each 0x14.
class MLR2_Line_Splitter {
  public:
    // Every line completed by these bytes, without its 0x14.
    std::vector<std::string> Feed(std::string_view bytes);
    bool Has_Partial() const { return !pending_.empty(); }

  private:
    std::string pending_;
};
