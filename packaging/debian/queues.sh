# Sourced by the package's maintainer scripts: the Zentrova print queues of the local CUPS
# scheduler. Only its local socket is asked (over TCP Debian's CUPS asks for a password), and the
# clients run without a terminal or input and for a bounded time, so that nothing can wait for an
# answer during an installation.
export CUPS_SERVER=/run/cups/cups.sock
# lpstat's words are read below.
export LC_ALL=C
zentrova_add_printer=/usr/share/zentrova/add-printer.sh

zentrova_cups() {
    setsid -w timeout 60 "$@" </dev/null
}

zentrova_scheduler_answers() {
    [ "$(zentrova_cups lpstat -r 2>/dev/null)" = "scheduler is running" ]
}

# The names of the queues whose device is the zentrova backend, one a line.
zentrova_queues() {
    zentrova_cups lpstat -v 2>/dev/null | sed -n 's/^device for \(.*\): zentrova:.*$/\1/p'
}

zentrova_add_queue_unless_present() {
    if ! zentrova_scheduler_answers; then
        echo "Zentrova: no CUPS scheduler is running, so no printer was added; once it runs, add it with: sudo $zentrova_add_printer"
        return 0
    fi
    [ -z "$(zentrova_queues)" ] || return 0
    zentrova_cups "$zentrova_add_printer" ||
        echo "Zentrova: the printer could not be added; add it with: sudo $zentrova_add_printer"
}

zentrova_remove_queues() {
    if ! zentrova_scheduler_answers; then
        echo "Zentrova: no CUPS scheduler is running, so its Zentrova printers stay; once it runs, remove them with: sudo lpadmin -x <printer>"
        return 0
    fi
    zentrova_queues | while IFS= read -r queue; do
        zentrova_cups lpadmin -x "$queue" || echo "Zentrova: could not remove the printer $queue"
    done
}
