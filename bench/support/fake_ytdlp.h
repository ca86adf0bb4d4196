#pragma once
// yt-dlp as a script for benchmarks of the live window: the cases that answer a video's stream
// and its details, and a whole script that answers every stream with one clip.

#include <string>

namespace bench {

// The case of a yt-dlp script that answers a stream's fields with `stream_url`.
inline std::string ytdlp_stream_case(const std::string& stream_url) {
    return "  *'%(url)j'*) printf "
           "'\"%s\"\\t1280\\t720\\t30\\t\"720p\"\\t\"1280x720\"\\t\"mp4\"\\t\"avc1\"\\t\"mp4a\"\\n' '" +
           stream_url + "' ;;\n";
}

// Puts the script's last argument (the video's address) in $last.
inline constexpr const char* k_ytdlp_last_argument = "for last; do :; done\n";

// The case that answers a video's details: the title given, by the creator "Crew" (`@crew`) of
// the id given. The script must begin with k_ytdlp_last_argument.
inline std::string ytdlp_details_case(const std::string& title, const std::string& creator_id) {
    return "  *'%(channel_id)j'*) printf "
           "'\"%s\"\\t\"" +
           title + "\"\\t\"Crew\"\\t\"" + creator_id +
           "\"\\t\"@crew\"\\t5\\t1\\t200\\t\"20240101\"\\t"
           "\"About\"\\tfalse\\n' \"${last##*=}\" ;;\n";
}

// yt-dlp answering any video's details and stream at once, and every listing with nothing.
inline std::string ytdlp_answering_streams(const std::string& stream_url) {
    return "case \"$*\" in\n"
           "  --version) echo 2024.08.06; exit 0 ;;\n" +
           ytdlp_stream_case(stream_url) +
           "  *) echo '{\"entries\":[]}' ;;\n"
           "esac\n";
}

}  // namespace bench
