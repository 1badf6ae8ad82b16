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

# The installed printer description as the scheduler lists it among its models (lpinfo -m).
zentrova_model() {
    zentrova_cups lpinfo --make-and-model Zentrova -m 2>/dev/null |
        sed -n 's#^\([^ ]*zentrova/zentrova\.ppd\) .*$#\1#p' | head -n 1
}

# Gives every Zentrova queue the installed printer description, so that an upgrade brings the
# road it describes (a PDF goes to the backend as printed) to the queues that exist. Named by its
# model, the description replaces the queue's own copy with the queue's default choices (its page
# size) carried over; the queue keeps its name, its settings and its jobs.
zentrova_update_queues() {
    model=$(zentrova_model)
    if [ -z "$model" ]; then
        echo "Zentrova: the scheduler does not list the Zentrova printer description, so the printers keep their old one; add them again with: sudo $zentrova_add_printer --name <printer>"
        return 0
    fi
    zentrova_queues | while IFS= read -r queue; do
        # lpadmin says that models are deprecated; what it did is checked by its exit status.
        zentrova_cups lpadmin -p "$queue" -m "$model" 2>/dev/null ||
            echo "Zentrova: could not update the printer $queue; add it again with: sudo $zentrova_add_printer --name $queue"
    done
}

# A first installation adds the printer; an upgrade updates the printers there are.
zentrova_add_or_update_queues() {
    if ! zentrova_scheduler_answers; then
        echo "Zentrova: no CUPS scheduler is running, so no printer was added or updated; once it runs, add it with: sudo $zentrova_add_printer"
        return 0
    fi
    if [ -n "$(zentrova_queues)" ]; then
        zentrova_update_queues
        return 0
    fi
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
