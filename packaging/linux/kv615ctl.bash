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
        commands=$(sed -n 's/^  kv615ctl \([a-z][a-z-]*\).*/\1/p' <<<"$usage" | awk '!seen[$0]++')
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return 0
    fi
    # archive or audit SUBCOMMAND: the words after "kv615ctl archive" (or audit) in the usage.
    if ((COMP_CWORD == 2)) && [[ ${COMP_WORDS[1]} == archive || ${COMP_WORDS[1]} == audit ]]; then
        COMPREPLY=($(compgen -W "$(sed -n "s/^  kv615ctl ${COMP_WORDS[1]} \\([a-z]*\\).*/\\1/p" <<<"$usage")" -- "$cur"))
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
    --encoding)
        COMPREPLY=($(compgen -W "utf-8 utf-8-bom gb18030 big5" -- "$cur"))
        return 0
        ;;
    --separator)
        COMPREPLY=($(compgen -W "comma semicolon" -- "$cur"))
        return 0
        ;;
    --decimal)
        COMPREPLY=($(compgen -W "point comma" -- "$cur"))
        return 0
        ;;
    --dir)
        COMPREPLY=($(compgen -d -- "$cur"))
        return 0
        ;;
    --out | --csv | --txt | --pdf | --archive)
        COMPREPLY=($(compgen -f -- "$cur"))
        return 0
        ;;
    esac

    if [[ $cur == -* ]]; then
        # The command's usage line and its continuation lines (indented deeper) name its options.
        local options
        # A command whose usage names [EXPORT OPTIONS] also takes the options of that block.
        options=$(awk -v cmd="${COMP_WORDS[1]}" '
            function grab(line) { while (match(line, /--[a-z][a-z-]*/)) { print substr(line, RSTART, RLENGTH); line = substr(line, RSTART + RLENGTH) } }
            $1 == "kv615ctl" { inside = ($2 == cmd) }
            /^EXPORT OPTIONS:/ { inside = 0; block = 1 }
            /^$/ { inside = 0; block = 0 }
            inside { grab($0); if ($0 ~ /\[EXPORT OPTIONS\]/) wantExport = 1 }
            block { exportLines = exportLines "\n" $0 }
            END { if (wantExport) grab(exportLines) }
        ' <<<"$usage" | sort -u)
        options+=" --help"
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return 0
    fi
    COMPREPLY=($(compgen -f -- "$cur"))
    return 0
}
complete -o filenames -F _kv615ctl kv615ctl
