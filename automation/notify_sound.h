#pragma once
// The link's sound: "notify.wav" from the current directory, played without waiting, by the
// first sound player found on PATH (aplay, paplay, pw-play). Silent when the file or a player
// is missing. Window thread.
void Play_Notify_Sound();
