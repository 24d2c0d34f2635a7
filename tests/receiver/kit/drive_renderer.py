"""Starts the installed renderer from Python with the kit alone, shows the avatar
until a frame comes, speaks once and stops it; prints "frame N" and "end REASON".

    drive_renderer.py BUNDLE
"""
import sys
import time

import kobal_receiver


def main(bundle):
    # Python is not the host the watch accepts: no host to watch.
    with kobal_receiver.Renderer(bundle, host_pid=-1,
                                 arguments=["--width", "64", "--height", "48"]) as renderer:
        deadline = time.monotonic() + 60
        while True:
            try:
                receiver = kobal_receiver.Receiver(renderer.session_directory)
                break
            except kobal_receiver.ReceiverError:
                end = renderer.poll()
                if end is not None or time.monotonic() > deadline:
                    print("no stream:", end, *renderer.log_tail(), sep="\n")
                    return 1
                time.sleep(0.01)
        with receiver:
            assert renderer.send_control(presentation_active=True, emotion="sad") == 1
            frame = receiver.wait_frame(timeout=60)
            assert frame is not None, "no frame within 60 s"
            print("frame", frame.sequence)
        assert renderer.send_playback(active=True, level=0.25,
                                      visemes={"open": 0.25, "wide": 0, "round": 0,
                                               "closed": 0, "labiodental": 0}) == 1
        end = renderer.stop(timeout=60)
        print("end", end.reason, end.exit_status, end.signal)
        print("\n".join(renderer.log_tail()))
        return 0 if end.reason == "shutdown" and end.exit_status == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
