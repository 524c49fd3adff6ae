// The playback graph: what DirectShow's filter graph does for the track player. It renders one
// WAV or MP3 file, plays it from a whole second to a stop time and reports the position the
// output has played. Its configuration lives in the root's "playback.conf", outside the machine
// configuration as the SCSI drives' does:
//
//   output auto|alsa|pulse|silent   (no file: auto; auto takes ALSA where a device opens)
//   clock FACTOR                    the silent output plays FACTOR seconds per second
//   log on|off                      the silent output appends to the root's "playback.log"
//
// The log has one line per step, which cross-process tests read back:
//   RenderFile <path as given>      Seek <seconds>      Run <seconds>      Stop <seconds>
//   Played <sample frames> to <seconds>   (each time the output ends: stop, stop time, file end)
#pragma once

#include <string>
#include <vector>

namespace qnvmedia {

enum class AudioOutputKind { Auto, Alsa, Pulse, Silent };

struct PlaybackConfig {
  AudioOutputKind output = AudioOutputKind::Auto;
  double clock = 1.0;
  bool log = false;
};

// Read at each RenderFile, so a test's change holds for the next file.
PlaybackConfig LoadPlaybackConfig();
[[nodiscard]] bool SavePlaybackConfig(const PlaybackConfig& config);

// The lines of the root's playback log; none when there is no log.
std::vector<std::string> PlaybackLog();

} // namespace qnvmedia
