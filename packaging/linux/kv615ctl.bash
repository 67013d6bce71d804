# bash completion for kv615ctl. Commands and their options are read from "kv615ctl --help", so
# the completion always matches the program it completes.
_kv615ctl()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD-1]}
    local usage
    usage=$("${COMP_WORDS[0]}" --help 2>/dev/null) || return 0
    COMPREPLY=()

    if ((COMP_CWORD == 1)); then
        local commands
        commands=$(sed -n 's/^  kv615ctl \([a-z][a-z-]*\).*/\1/p' <<<"$usage")
        COMPREPLY=($(compgen -W "$commands --help" -- "$cur"))
        return 0
    fi

    case $prev in
    --port)
        COMPREPLY=($(compgen -W "$("${COMP_WORDS[0]}" ports 2>/dev/null)" -- "$cur"))
        ((${#COMPREPLY[@]})) || COMPREPLY=($(compgen -f -- "$cur"))
        return 0
        ;;
    --lang)
        COMPREPLY=($(compgen -W "2052 1028 1033" -- "$cur"))
        return 0
        ;;
    --dir)
        COMPREPLY=($(compgen -d -- "$cur"))
        return 0
        ;;
    --out | --csv | --txt | --pdf)
        COMPREPLY=($(compgen -f -- "$cur"))
        return 0
        ;;
    esac

    if [[ $cur == -* ]]; then
        # The command's usage line and its continuation lines (indented deeper) name its options.
        local options
        options=$(awk -v cmd="${COMP_WORDS[1]}" '
            $1 == "kv615ctl" { inside = ($2 == cmd) }
            /^$/ { inside = 0 }
            inside { while (match($0, /--[a-z][a-z-]*/)) { print substr($0, RSTART, RLENGTH); $0 = substr($0, RSTART + RLENGTH) } }
        ' <<<"$usage" | sort -u)
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return 0
    fi
    COMPREPLY=($(compgen -f -- "$cur"))
    return 0
}
complete -o filenames -F _kv615ctl kv615ctl
