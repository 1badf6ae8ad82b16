#!/usr/bin/env bash
# Adds the Zentrova print queue to the local CUPS scheduler (replacing a queue of the same name),
# so that every application's Print dialog and lp can print to Zentrova. Needs an administrator
# of CUPS (root), the zentrova backend installed in CUPS' backend folder, and runs unattended.
#
# Usage: tools/add-printer.sh [--name QUEUE] [--ppd FILE]
#   QUEUE  the queue's name (default Zentrova)
#   FILE   the printer description (default: backend/zentrova.ppd beside this script, else the
#          installed /usr/share/ppd/zentrova/zentrova.ppd)
# The scheduler is reached only through its local socket: CUPS_SERVER when it names one (a
# path), else /run/cups/cups.sock. Over the socket a local user's own print job needs no
# password; over TCP to localhost Debian's CUPS asks for one.
# The default page size follows the system's paper size: PAPERSIZE, else the file PAPERCONF
# names, else /etc/papersize (as libpaper reads them); "letter" gives Letter, anything else A4.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

queue=Zentrova
ppd=$root/backend/zentrova.ppd
[ -f "$ppd" ] || ppd=/usr/share/ppd/zentrova/zentrova.ppd
while [ $# -gt 0 ]; do
    case $1 in
    --name) queue=${2:?--name needs a queue name}; shift 2 ;;
    --ppd) ppd=${2:?--ppd needs a file}; shift 2 ;;
    *) echo "Usage: $0 [--name QUEUE] [--ppd FILE]" >&2; exit 2 ;;
    esac
done

# The queue's settings: a local queue that only its users print to as themselves.
device_uri=zentrova:/
queue_options=(
    -o printer-is-shared=false
    # Without it any local user could print as another with lp -U, into the other's folder.
    -o printer-op-policy=authenticated
    # A backend that ends abnormally (killed, crashed) has its job tried again later, without
    # stopping the queue for the other users. Faults that can be fixed the backend holds itself.
    -o printer-error-policy=retry-job
    # What one user may send this queue: 2 GiB of jobs in 24 hours, counted by the scheduler for
    # each user apart (its quota); past it that user's jobs are refused until the oldest are a
    # day old, while the others print on. The scheduler keeps a job's file for a day, so this
    # also bounds the disk one user's jobs take there.
    -o job-quota-period=86400
    -o job-k-limit=2097152
)

socket=${CUPS_SERVER:-/run/cups/cups.sock}
if [[ $socket != /* ]]; then
    echo "CUPS_SERVER is \"$socket\": it must name the scheduler's local socket (a path), not a host" >&2
    exit 2
fi
export CUPS_SERVER=$socket
if [ ! -f "$ppd" ]; then
    echo "The printer description $ppd is missing" >&2
    exit 2
fi

if ! lpstat -r 2>/dev/null | grep -qx "scheduler is running"; then
    # Said the way this machine starts services: through systemd where it runs, else through
    # the init scripts; and through sudo only for a user who is not root.
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo "
    if [ -d /run/systemd/system ]; then
        start="${sudo}systemctl start cups"
    elif command -v service >/dev/null; then
        start="${sudo}service cups start"
    else
        start="${sudo}/etc/init.d/cups start"
    fi
    echo "No CUPS scheduler answers on $socket. Install and start it, then run this again:" >&2
    echo "    ${sudo}apt-get install cups && $start" >&2
    exit 1
fi

paper=${PAPERSIZE:-$(sed -n '/^[[:space:]]*[^#[:space:]]/{s/^[[:space:]]*\([^[:space:]]*\).*/\1/p;q}' \
    "${PAPERCONF:-/etc/papersize}" 2>/dev/null || true)}
case ${paper,,} in
letter) page_size=Letter ;;
*) page_size=A4 ;;
esac

if lpstat -p "$queue" >/dev/null 2>&1; then
    lpadmin -x "$queue"
fi
lpadmin -p "$queue" -E -v "$device_uri" -P "$ppd" -D "Zentrova" "${queue_options[@]}" -o PageSize="$page_size"
echo "Added the print queue $queue (page size $page_size): print to it from any application or with lp -d $queue"
